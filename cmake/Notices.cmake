# The third-party notices that go with each module: resources/third-party-notices.in lists the
# components and where their notices are installed on the build machine; resources/write-notices.sh
# writes one file per module from it at build time. Sets QUELLOR_VST3_NOTICES and
# QUELLOR_CLAP_NOTICES, the files in the build's layout; call quellor_add_notices(<format>) once the
# module target exists.

# The runtime libraries that the compiler links in: their packages' copyright files and versions
# are looked up from the files themselves.
function(_quellor_toolchain_file OUT)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" ${ARGN}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0 OR NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} ${ARGN} gave no file: the third-party notices need it")
  endif()
  get_filename_component(_path "${_path}" REALPATH)
  set(${OUT} "${_path}" PARENT_SCOPE)
endfunction()
_quellor_toolchain_file(QUELLOR_LIBGCC -print-libgcc-file-name)
if(MINGW)
  _quellor_toolchain_file(QUELLOR_LIBMINGWEX -print-file-name=libmingwex.a)
  _quellor_toolchain_file(QUELLOR_LIBPTHREAD -print-file-name=libpthread.a)
  set(_quellor_notices_platform windows)
else()
  set(QUELLOR_LIBMINGWEX "")
  set(QUELLOR_LIBPTHREAD "")
  set(_quellor_notices_platform linux)
endif()

# The product's name, maker and version as the plug-in reports them to hosts.
file(STRINGS "${PROJECT_SOURCE_DIR}/plugin/DistrhoPluginInfo.h" _name REGEX "define DISTRHO_PLUGIN_NAME ")
file(STRINGS "${PROJECT_SOURCE_DIR}/plugin/DistrhoPluginInfo.h" _brand REGEX "define DISTRHO_PLUGIN_BRAND ")
file(STRINGS "${PROJECT_SOURCE_DIR}/plugin/QuellorPlugin.h" _version REGEX "d_version\\(")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" QUELLOR_PRODUCT_NAME "${_name}")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" QUELLOR_PRODUCT_MAKER "${_brand}")
string(REGEX REPLACE ".*d_version\\(([0-9]+), *([0-9]+), *([0-9]+)\\).*" "\\1.\\2.\\3" QUELLOR_PRODUCT_VERSION "${_version}")
if(NOT QUELLOR_PRODUCT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$" OR QUELLOR_PRODUCT_NAME STREQUAL "")
  message(FATAL_ERROR "The plug-in's name or version could not be read from plugin/ for the notices")
endif()

set(_quellor_notices_list "${CMAKE_BINARY_DIR}/generated/notices/third-party-notices.txt")
configure_file("${PROJECT_SOURCE_DIR}/resources/third-party-notices.in" "${_quellor_notices_list}" @ONLY)
# Every installed file the list names: a package upgrade that changes one writes the notices again.
file(READ "${_quellor_notices_list}" _list_text)
string(REGEX MATCHALL "/[^ \n]+" _list_paths "${_list_text}")
set(_quellor_notices_sources "")
foreach(_path IN LISTS _list_paths)
  if(EXISTS "${_path}" AND NOT IS_DIRECTORY "${_path}")
    list(APPEND _quellor_notices_sources "${_path}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _quellor_notices_sources)

set(QUELLOR_NOTICES_NAME "ThirdPartyNotices.txt")
set(QUELLOR_VST3_NOTICES "${QUELLOR_BIN_DIR}/QuellorVX.vst3/Contents/Resources/${QUELLOR_NOTICES_NAME}")
set(QUELLOR_CLAP_NOTICES "${QUELLOR_BIN_DIR}/QuellorVX-${QUELLOR_NOTICES_NAME}")

# quellor_add_notices(<vst3|clap>): the module's notices, beside its copy of the fonts' licence.
function(quellor_add_notices FORMAT)
  if(FORMAT STREQUAL "vst3")
    set(_output "${QUELLOR_VST3_NOTICES}")
    set(_ofl "OFL-Barlow.txt")
    set(_module "QuellorVX.vst3")
  else()
    set(_output "${QUELLOR_CLAP_NOTICES}")
    set(_ofl "QuellorVX-OFL-Barlow.txt")
    set(_module "QuellorVX.clap")
  endif()
  get_filename_component(_dir "${_output}" DIRECTORY)
  set(_script "${PROJECT_SOURCE_DIR}/resources/write-notices.sh")
  add_custom_command(
    OUTPUT "${_output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_dir}"
    COMMAND bash "${_script}" "${_quellor_notices_list}" "${_output}" "${_quellor_notices_platform}"
            "${FORMAT}" "${QUELLOR_PRODUCT_NAME}" "${QUELLOR_PRODUCT_MAKER}" "${QUELLOR_PRODUCT_VERSION}"
            "${_ofl}" "${_module}"
    DEPENDS "${_script}" "${_quellor_notices_list}" ${_quellor_notices_sources}
    COMMENT "Writing the third-party notices of the ${FORMAT} module"
    VERBATIM)
  target_sources("QuellorVX-${FORMAT}" PRIVATE "${_output}")
endfunction()
