# Cross-builds the 32-bit Windows programs with mingw-w64 (Debian's g++-mingw-w64-i686-posix).
# The -posix compilers use the winpthreads thread model, so std::thread and std::mutex work.
# Every executable is linked statically (libgcc, libstdc++, winpthread), so it runs alone on a
# bare Windows; tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(UPDATER_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${UPDATER_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${UPDATER_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${UPDATER_MINGW_TRIPLET}-windres)

# Look for libraries and headers in the mingw tree only, never in the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${UPDATER_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test discovery and ctest run the programs under wine (set WINEPREFIX for both).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
