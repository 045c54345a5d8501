# Libraries that the Windows build compiles itself, from Debian's source packages: `apt-get
# source` (scripts/setup.sh adds the deb-src line it needs) unpacks a package into the build
# tree, once, and its own build tools make what our CMake compiles with the mingw toolchain. No
# prebuilt binary and no other download.

# Unpacks Debian's source package `package` into the build tree (once) and sets `out_var` to the
# folder of its sources.
function(updater_debian_source package out_var)
  set(root ${CMAKE_BINARY_DIR}/debian-source/${package})
  file(GLOB found LIST_DIRECTORIES true ${root}/${package}-*)
  list(FILTER found EXCLUDE REGEX "\\.(dsc|tar\\..*)$")
  if(NOT found)
    message(STATUS "Fetching Debian's source package ${package}")
    file(MAKE_DIRECTORY ${root})
    execute_process(COMMAND apt-get source ${package}
      WORKING_DIRECTORY ${root} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "apt-get source ${package} failed (scripts/setup.sh adds the deb-src "
        "line it needs):\n${error}")
    endif()
    file(GLOB found LIST_DIRECTORIES true ${root}/${package}-*)
    list(FILTER found EXCLUDE REGEX "\\.(dsc|tar\\..*)$")
  endif()
  list(GET found 0 source)
  set(${out_var} ${source} PARENT_SCOPE)
endfunction()

# SQLite as the static library SQLite::SQLite3. Debian's source package holds SQLite's own
# source tree; its build makes the single-file sqlite3.c (with the host's compiler and tclsh),
# which is then compiled like our own sources.
function(updater_sqlite_from_debian_source)
  updater_debian_source(sqlite3 source)
  set(made ${CMAKE_BINARY_DIR}/debian-source/sqlite3-amalgamation)
  if(NOT EXISTS ${made}/sqlite3.c OR NOT EXISTS ${made}/sqlite3.h)
    message(STATUS "Making sqlite3.c from ${source}")
    file(MAKE_DIRECTORY ${made})
    # The host's tools: the generators run on this machine, not under wine.
    execute_process(COMMAND env CC=gcc CFLAGS=-O0 ${source}/configure --disable-tcl
                            --disable-readline
      WORKING_DIRECTORY ${made} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
    if(result EQUAL 0)
      execute_process(COMMAND make sqlite3.c
        WORKING_DIRECTORY ${made} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
    endif()
    if(NOT result EQUAL 0)
      file(REMOVE ${made}/sqlite3.c)
      message(FATAL_ERROR "Making sqlite3.c from Debian's source failed:\n${error}")
    endif()
  endif()
  add_library(updater_sqlite3 STATIC ${made}/sqlite3.c)
  target_include_directories(updater_sqlite3 SYSTEM PUBLIC ${made})
  target_compile_definitions(updater_sqlite3 PRIVATE
    SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0)
  # SQLite's own code, not ours: none of our warnings.
  target_compile_options(updater_sqlite3 PRIVATE -w)
  add_library(SQLite::SQLite3 ALIAS updater_sqlite3)
endfunction()

# fmt as the static library fmt::fmt: its two sources from Debian's source package, compiled once
# (header-only, every source that formats would compile fmt's whole implementation again).
function(updater_fmt_from_debian_source host_headers)
  updater_debian_source(fmtlib source)
  add_library(updater_fmt STATIC ${source}/src/format.cc ${source}/src/os.cc)
  target_include_directories(updater_fmt SYSTEM PUBLIC ${host_headers})
  # fmt's own code, not ours: none of our warnings.
  target_compile_options(updater_fmt PRIVATE -w)
  add_library(fmt::fmt ALIAS updater_fmt)
endfunction()
