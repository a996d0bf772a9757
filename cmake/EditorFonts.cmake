# The Barlow faces that the editor draws with, compiled into the modules from the npm packages
# (resources/package.json), and their licence next to each module. Sets QUELLOR_FONT_SOURCE (the
# generated font data) and QUELLOR_FONT_LICENSE_FILES (the copies of the licence); both are
# sources of the framework's QuellorVX-ui library, so building a module makes them.

set(_quellor_fonts_dir "${PROJECT_SOURCE_DIR}/resources/node_modules/@expo-google-fonts")
set(_quellor_font_files
  "kFontBarlowCondensedSemiBold=${_quellor_fonts_dir}/barlow-condensed/600SemiBold/BarlowCondensed_600SemiBold.ttf"
  "kFontBarlowCondensedMedium=${_quellor_fonts_dir}/barlow-condensed/500Medium/BarlowCondensed_500Medium.ttf"
  "kFontBarlowMedium=${_quellor_fonts_dir}/barlow/500Medium/Barlow_500Medium.ttf")
set(_quellor_font_license "${_quellor_fonts_dir}/barlow/LICENSE_FONT")

set(_quellor_font_paths "")
foreach(_entry IN LISTS _quellor_font_files)
  string(REGEX REPLACE "^[^=]*=" "" _path "${_entry}")
  list(APPEND _quellor_font_paths "${_path}")
endforeach()
foreach(_path IN LISTS _quellor_font_paths _quellor_font_license)
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR
      "The editor's Barlow fonts are missing (${_path}).\n"
      "Install them from the lockfile first: npm ci --prefix resources")
  endif()
endforeach()

set(_quellor_font_dir "${CMAKE_BINARY_DIR}/generated/ui")
set(QUELLOR_FONT_SOURCE "${_quellor_font_dir}/FontData.cpp")
add_custom_command(
  OUTPUT "${QUELLOR_FONT_SOURCE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_quellor_font_dir}"
  COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${QUELLOR_FONT_SOURCE}" "-DFONTS=${_quellor_font_files}"
          -P "${PROJECT_SOURCE_DIR}/resources/EmbedFonts.cmake"
  DEPENDS ${_quellor_font_paths} "${PROJECT_SOURCE_DIR}/resources/EmbedFonts.cmake"
  COMMENT "Embedding the Barlow fonts"
  VERBATIM)

# Inside the VST3 bundle and beside the CLAP file.
set(QUELLOR_FONT_LICENSE_FILES
  "${QUELLOR_BIN_DIR}/QuellorVX.vst3/Contents/Resources/OFL-Barlow.txt"
  "${QUELLOR_BIN_DIR}/QuellorVX-OFL-Barlow.txt")
set(_quellor_license_commands "")
foreach(_out IN LISTS QUELLOR_FONT_LICENSE_FILES)
  list(APPEND _quellor_license_commands COMMAND "${CMAKE_COMMAND}" -E copy "${_quellor_font_license}" "${_out}")
endforeach()
add_custom_command(
  OUTPUT ${QUELLOR_FONT_LICENSE_FILES}
  ${_quellor_license_commands}
  DEPENDS "${_quellor_font_license}"
  COMMENT "Copying the Barlow font licence next to the modules"
  VERBATIM)
