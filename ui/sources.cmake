# The editor's sources for the module build. Sets QUELLOR_UI_FILES (editor sources, including the
# font data generated into the build tree), QUELLOR_UI_LOGIC_FILES (the window-free part, which
# the tests compile on their own) and QUELLOR_UI_INCLUDE_DIRS.

set(_quellor_ui_dir "${CMAKE_CURRENT_LIST_DIR}")
get_filename_component(_quellor_repo_dir "${_quellor_ui_dir}/.." ABSOLUTE)
set(_quellor_fonts_dir "${_quellor_repo_dir}/resources/node_modules/@expo-google-fonts")

set(QUELLOR_FONT_FILES
  "kFontBarlowCondensedSemiBold=${_quellor_fonts_dir}/barlow-condensed/600SemiBold/BarlowCondensed_600SemiBold.ttf"
  "kFontBarlowCondensedMedium=${_quellor_fonts_dir}/barlow-condensed/500Medium/BarlowCondensed_500Medium.ttf"
  "kFontBarlowMedium=${_quellor_fonts_dir}/barlow/500Medium/Barlow_500Medium.ttf")
set(QUELLOR_FONT_LICENSE "${_quellor_fonts_dir}/barlow/LICENSE_FONT")

set(_quellor_font_paths "")
foreach(_entry IN LISTS QUELLOR_FONT_FILES)
  string(REGEX REPLACE "^[^=]*=" "" _path "${_entry}")
  list(APPEND _quellor_font_paths "${_path}")
endforeach()
foreach(_path IN LISTS _quellor_font_paths QUELLOR_FONT_LICENSE)
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR
      "The editor's Barlow fonts are missing (${_path}).\n"
      "Install them from the lockfile first: npm ci --prefix resources")
  endif()
endforeach()

set(_quellor_ui_gen_dir "${CMAKE_BINARY_DIR}/generated/ui")
set(_quellor_font_source "${_quellor_ui_gen_dir}/FontData.cpp")
add_custom_command(
  OUTPUT "${_quellor_font_source}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_quellor_ui_gen_dir}"
  COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${_quellor_font_source}" "-DFONTS=${QUELLOR_FONT_FILES}"
          -P "${_quellor_repo_dir}/resources/EmbedFonts.cmake"
  DEPENDS ${_quellor_font_paths} "${_quellor_repo_dir}/resources/EmbedFonts.cmake"
  COMMENT "Embedding the Barlow fonts"
  VERBATIM)

# The fonts' licence goes with each module: inside the VST3 bundle and beside the CLAP file.
set(QUELLOR_FONT_LICENSE_FILES
  "${CMAKE_BINARY_DIR}/bin/QuellorVX.vst3/Contents/Resources/OFL-Barlow.txt"
  "${CMAKE_BINARY_DIR}/bin/QuellorVX-OFL-Barlow.txt")
set(_quellor_license_commands "")
foreach(_out IN LISTS QUELLOR_FONT_LICENSE_FILES)
  list(APPEND _quellor_license_commands COMMAND "${CMAKE_COMMAND}" -E copy "${QUELLOR_FONT_LICENSE}" "${_out}")
endforeach()
add_custom_command(
  OUTPUT ${QUELLOR_FONT_LICENSE_FILES}
  ${_quellor_license_commands}
  DEPENDS "${QUELLOR_FONT_LICENSE}"
  COMMENT "Copying the Barlow font licence next to the modules"
  VERBATIM)

set(QUELLOR_UI_LOGIC_FILES
  "${_quellor_ui_dir}/EditorLayout.cpp"
  "${_quellor_ui_dir}/KnobMapping.cpp"
  "${_quellor_ui_dir}/MeterBallistics.cpp"
  "${_quellor_ui_dir}/HeaderBar.cpp"
  "${_quellor_ui_dir}/HistoryGeometry.cpp"
  "${_quellor_ui_dir}/LoudnessPanel.cpp"
  "${_quellor_ui_dir}/BandPanel.cpp"
  "${_quellor_ui_dir}/PointerLogic.cpp")

# The preset list, the browser rows and the save dialog's rules; they call the presets library.
list(APPEND QUELLOR_UI_LOGIC_FILES
  "${_quellor_ui_dir}/BrowserLayout.cpp"
  "${_quellor_ui_dir}/PresetList.cpp"
  "${_quellor_ui_dir}/DialogText.cpp"
  "${_quellor_ui_dir}/DialogSave.cpp")

set(QUELLOR_UI_FILES
  ${QUELLOR_UI_LOGIC_FILES}
  "${_quellor_ui_dir}/Palette.cpp"
  "${_quellor_ui_dir}/QuellorUI.cpp"
  "${_quellor_ui_dir}/QuellorUIFrame.cpp"
  "${_quellor_ui_dir}/QuellorUIKnobs.cpp"
  "${_quellor_ui_dir}/QuellorUIMeters.cpp"
  "${_quellor_ui_dir}/QuellorUIHeader.cpp"
  "${_quellor_ui_dir}/QuellorUIHistory.cpp"
  "${_quellor_ui_dir}/QuellorUILoudness.cpp"
  "${_quellor_ui_dir}/QuellorUIBands.cpp"
  "${_quellor_font_source}"
  ${QUELLOR_FONT_LICENSE_FILES})
list(APPEND QUELLOR_UI_FILES
  "${_quellor_ui_dir}/QuellorUIBrowser.cpp"
  "${_quellor_ui_dir}/QuellorUIDialog.cpp"
  "${_quellor_ui_dir}/QuellorUIPointer.cpp")
set(QUELLOR_UI_INCLUDE_DIRS "${_quellor_repo_dir}")
