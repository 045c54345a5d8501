# The libraries of a Windows build. CLI11 and nlohmann-json come header-only from Debian's
# packages, fmt's headers from its package and its two sources from Debian's source package,
# under the same target names as the Linux build's find_package. Their headers live
# in the build machine's /usr/include beside glibc's, which must never reach the mingw compiler,
# so each package's folder is linked alone into a folder of the build tree.
set(_updater_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_updater_host_headers})
foreach(_dir fmt CLI nlohmann)
  if(NOT IS_DIRECTORY /usr/include/${_dir})
    message(FATAL_ERROR "/usr/include/${_dir} is missing: run scripts/setup.sh")
  endif()
  if(NOT EXISTS ${_updater_host_headers}/${_dir})
    file(CREATE_LINK /usr/include/${_dir} ${_updater_host_headers}/${_dir} SYMBOLIC)
  endif()
endforeach()

function(_updater_header_only target)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_updater_host_headers}
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${_updater_host_headers})
endfunction()
_updater_header_only(CLI11::CLI11)
_updater_header_only(nlohmann_json::nlohmann_json)

# SQLite and fmt compiled from Debian's source packages with the same toolchain.
enable_language(C)
include(DebianSource)
updater_sqlite_from_debian_source()
updater_fmt_from_debian_source(${_updater_host_headers})

# GoogleTest compiled from Debian's sources with the same toolchain.
if(UPDATER_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
