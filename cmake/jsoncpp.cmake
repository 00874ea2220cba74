# jsoncpp 1.9.5, built as a static library from the distribution's source tarball
# that scripts/setup keeps in .cache/jsoncpp.
set(JSONCPP_TARBALL "${CMAKE_SOURCE_DIR}/.cache/jsoncpp/libjsoncpp_1.9.5.orig.tar.gz"
    CACHE FILEPATH "jsoncpp 1.9.5 source tarball")
set(JSONCPP_SHA256 f409856e5920c18d0c2fb85276e24ee607d2a09b5e7d5f0a371368903c275da2)

if(NOT EXISTS "${JSONCPP_TARBALL}")
  message(FATAL_ERROR "jsoncpp tarball missing: ${JSONCPP_TARBALL} (run scripts/setup)")
endif()
file(SHA256 "${JSONCPP_TARBALL}" _jsoncpp_sha)
if(NOT _jsoncpp_sha STREQUAL JSONCPP_SHA256)
  message(FATAL_ERROR "jsoncpp tarball has SHA-256 ${_jsoncpp_sha}, expected ${JSONCPP_SHA256}")
endif()

set(_jsoncpp_root "${CMAKE_BINARY_DIR}/_deps/jsoncpp")
if(NOT EXISTS "${_jsoncpp_root}/jsoncpp-1.9.5/src/lib_json/json_value.cpp")
  file(REMOVE_RECURSE "${_jsoncpp_root}")
  file(ARCHIVE_EXTRACT INPUT "${JSONCPP_TARBALL}" DESTINATION "${_jsoncpp_root}")
endif()
set(_jsoncpp_src "${_jsoncpp_root}/jsoncpp-1.9.5")

add_library(jsoncpp_static STATIC
  "${_jsoncpp_src}/src/lib_json/json_reader.cpp"
  "${_jsoncpp_src}/src/lib_json/json_value.cpp"
  "${_jsoncpp_src}/src/lib_json/json_writer.cpp")
target_include_directories(jsoncpp_static SYSTEM PUBLIC "${_jsoncpp_src}/include")
target_include_directories(jsoncpp_static PRIVATE "${_jsoncpp_src}/src/lib_json")
# The compact writer is deprecated upstream but is the one whose bytes the reports use.
target_compile_options(jsoncpp_static PUBLIC -Wno-deprecated-declarations)
