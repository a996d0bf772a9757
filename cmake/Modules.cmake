# The two deliverables, QuellorVX.vst3 and QuellorVX.clap, from the framework's sources.
if(NOT EXISTS "${DPF_ROOT}/cmake/DPF-plugin.cmake")
  message(FATAL_ERROR "DPF sources not found in ${DPF_ROOT}: install Debian's dpf-source or set DPF_ROOT")
endif()
add_subdirectory("${DPF_ROOT}" "${CMAKE_BINARY_DIR}/dpf" EXCLUDE_FROM_ALL)
# Besides dpf_add_plugin, the modules are put together with the framework's private helpers, which
# another framework version may rename or drop.
foreach(_command dpf_add_plugin dpf__add_module dpf__set_module_export_list)
  if(NOT COMMAND ${_command})
    message(FATAL_ERROR "The DPF sources in ${DPF_ROOT} have no ${_command}, which cmake/Modules.cmake "
                        "builds the modules with: use Debian's dpf-source or adapt cmake/Modules.cmake")
  endif()
endforeach()

set(QUELLOR_BIN_DIR "${PROJECT_BINARY_DIR}/bin")
if(WIN32)
  set(QUELLOR_VST3_BINARY_DIR "${QUELLOR_BIN_DIR}/QuellorVX.vst3/Contents/x86_64-win")
else()
  set(QUELLOR_VST3_BINARY_DIR "${QUELLOR_BIN_DIR}/QuellorVX.vst3/Contents/x86_64-linux")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/EditorFonts.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/Notices.cmake")

dpf_add_plugin(QuellorVX
  TARGETS
  FILES_DSP "${PROJECT_SOURCE_DIR}/plugin/QuellorPlugin.cpp"
  FILES_UI ${QUELLOR_EDITOR_FILES} "${QUELLOR_FONT_SOURCE}" ${QUELLOR_FONT_LICENSE_FILES})

target_include_directories(QuellorVX PUBLIC "${PROJECT_SOURCE_DIR}/plugin" "${PROJECT_SOURCE_DIR}")
# The processor tests build the processor alone, without the editor (plugin/DistrhoPluginInfo.h).
target_compile_definitions(QuellorVX PUBLIC QUELLOR_HAS_UI=1)
target_link_libraries(QuellorVX-ui PRIVATE quellor_ui quellor_warnings)
target_link_libraries(QuellorVX-dsp PUBLIC quellor_dsp PRIVATE quellor_warnings)

# quellor_add_module(<format> <main source> <output dir> <suffix>)
function(quellor_add_module FORMAT MAIN_SOURCE OUTPUT_DIR SUFFIX)
  set(_target "QuellorVX-${FORMAT}")
  dpf__add_module("${_target}" "${MAIN_SOURCE}")
  string(TOUPPER "${FORMAT}" _upper)
  target_compile_definitions("${_target}" PRIVATE "DISTRHO_PLUGIN_TARGET_${_upper}")
  target_sources("${_target}" PRIVATE "${PROJECT_SOURCE_DIR}/plugin/ModuleUiMain.cpp")
  dpf__set_module_export_list("${_target}" "${FORMAT}")
  target_link_libraries("${_target}" PRIVATE QuellorVX-dsp QuellorVX-ui)
  # Nothing that runs inside the module writes to the host's terminal (plugin/QuietStdio.cpp).
  target_sources("${_target}" PRIVATE "${PROJECT_SOURCE_DIR}/plugin/QuietStdio.cpp")
  if(MINGW)
    target_link_options("${_target}" PRIVATE -static -static-libgcc -static-libstdc++ -s)
    set(_wrapped __mingw_vfprintf)
  else()
    set(_wrapped printf vprintf puts putchar perror vfprintf fprintf fputc putc fputs fwrite)
  endif()
  list(TRANSFORM _wrapped PREPEND "LINKER:--wrap=")
  target_link_options("${_target}" PRIVATE ${_wrapped})
  # The linker's map records what each module really takes in, for the notices' test
  # (tests/modules/check-notices.sh).
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/obj/${FORMAT}")
  target_link_options("${_target}" PRIVATE "LINKER:-Map=${PROJECT_BINARY_DIR}/obj/${FORMAT}/${_target}.map")
  set_target_properties("${_target}" PROPERTIES
    OUTPUT_NAME "QuellorVX"
    PREFIX ""
    SUFFIX "${SUFFIX}"
    LIBRARY_OUTPUT_DIRECTORY "${OUTPUT_DIR}"
    ARCHIVE_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/obj/${FORMAT}")
  quellor_add_notices("${FORMAT}")
endfunction()

if(WIN32)
  quellor_add_module(vst3 "${PROJECT_SOURCE_DIR}/plugin/Vst3Main.cpp" "${QUELLOR_VST3_BINARY_DIR}" ".vst3")
else()
  quellor_add_module(vst3 "${PROJECT_SOURCE_DIR}/plugin/Vst3Main.cpp" "${QUELLOR_VST3_BINARY_DIR}" ".so")
endif()
quellor_add_module(clap "${PROJECT_SOURCE_DIR}/plugin/ClapMain.cpp" "${QUELLOR_BIN_DIR}" ".clap")

# Installation into the user's plug-in folders; QUELLOR_VST3_DIR and QUELLOR_CLAP_DIR override them.
if(WIN32)
  set(_default_vst3 "$ENV{COMMONPROGRAMFILES}/VST3")
  set(_default_clap "$ENV{COMMONPROGRAMFILES}/CLAP")
else()
  set(_default_vst3 "$ENV{HOME}/.vst3")
  set(_default_clap "$ENV{HOME}/.clap")
endif()
set(QUELLOR_VST3_DIR "${_default_vst3}" CACHE PATH "Where the VST3 bundle is installed")
set(QUELLOR_CLAP_DIR "${_default_clap}" CACHE PATH "Where the CLAP module is installed")
install(DIRECTORY "${QUELLOR_BIN_DIR}/QuellorVX.vst3" DESTINATION "${QUELLOR_VST3_DIR}" USE_SOURCE_PERMISSIONS)
install(FILES "$<TARGET_FILE:QuellorVX-clap>" DESTINATION "${QUELLOR_CLAP_DIR}")
# The fonts' licence and the third-party notices go with every installed module; the VST3
# bundle carries its own inside.
install(FILES "${QUELLOR_BIN_DIR}/QuellorVX-OFL-Barlow.txt" "${QUELLOR_CLAP_NOTICES}" DESTINATION "${QUELLOR_CLAP_DIR}")
