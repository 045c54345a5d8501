# libsodium, for the package signatures: Debian's libsodium-dev on Linux; for the Windows
# programs, Debian's source package (apt-get source, with the deb-src line that
# scripts/setup.sh adds), compiled here as a static library with the mingw toolchain.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  add_library(updater_sodium INTERFACE)
  target_link_libraries(updater_sodium INTERFACE PkgConfig::SODIUM)
  return()
endif()

set(UPDATER_SODIUM_SOURCE "" CACHE PATH
  "libsodium's unpacked source package; empty: fetched into the build tree with apt-get source")
set(_sodium_source ${UPDATER_SODIUM_SOURCE})
if(NOT _sodium_source)
  set(_fetch_dir ${CMAKE_BINARY_DIR}/debian-sources)
  file(GLOB _found LIST_DIRECTORIES true ${_fetch_dir}/libsodium-*)
  if(NOT _found)
    message(STATUS "Fetching libsodium's Debian source package into ${_fetch_dir}")
    file(MAKE_DIRECTORY ${_fetch_dir})
    execute_process(COMMAND apt-get source --only-source libsodium
      WORKING_DIRECTORY ${_fetch_dir} RESULT_VARIABLE _result
      OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
    file(GLOB _found LIST_DIRECTORIES true ${_fetch_dir}/libsodium-*)
    if(NOT _result EQUAL 0 OR NOT _found)
      message(FATAL_ERROR "apt-get source libsodium failed (run scripts/setup.sh, which adds "
        "Debian's source archive):\n${_output}")
    endif()
  endif()
  list(FILTER _found EXCLUDE REGEX "\\.(tar\\..*|dsc)$")
  list(GET _found 0 _sodium_source)
endif()
set(_sodium_src ${_sodium_source}/src/libsodium)
if(NOT EXISTS ${_sodium_src}/include/sodium.h)
  message(FATAL_ERROR "${_sodium_source} holds no libsodium sources")
endif()

enable_language(C)
file(GLOB_RECURSE _sodium_sources ${_sodium_src}/*.c)
# Its headers with the version header that its configure script would write, the one its
# Windows build ships (the headers include each other by their bare names).
set(_sodium_include ${CMAKE_BINARY_DIR}/sodium-include)
file(COPY ${_sodium_src}/include/ DESTINATION ${_sodium_include})
configure_file(${_sodium_source}/builds/msvc/version.h ${_sodium_include}/sodium/version.h COPYONLY)
add_library(updater_sodium STATIC ${_sodium_sources})
target_include_directories(updater_sodium SYSTEM PUBLIC ${_sodium_include})
target_include_directories(updater_sodium PRIVATE ${_sodium_include}/sodium)
# What its configure script finds for this target; the vector code stays out (portable C only).
target_compile_definitions(updater_sodium PUBLIC SODIUM_STATIC=1
  PRIVATE CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1)
target_compile_options(updater_sodium PRIVATE -w)
# Its random source on Windows (RtlGenRandom).
target_link_libraries(updater_sodium PUBLIC advapi32)
