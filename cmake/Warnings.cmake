# Compiler warnings shared by every target of the project.
add_library(updater_warnings INTERFACE)
target_compile_options(updater_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  -Wimplicit-fallthrough)
if(UPDATER_WERROR)
  target_compile_options(updater_warnings INTERFACE -Werror)
endif()

# Cross-built tests are listed when ctest runs (under the emulator, wine), not at build time: the
# build then needs no wine session.
if(CMAKE_CROSSCOMPILING)
  set(UPDATER_DISCOVERY_MODE PRE_TEST)
else()
  set(UPDATER_DISCOVERY_MODE POST_BUILD)
endif()

# Adds a GoogleTest executable and registers its cases with CTest.
function(updater_add_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE updater_warnings updater_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${UPDATER_DISCOVERY_MODE}
    PROPERTIES TIMEOUT 300)
endfunction()

# Adds a libFuzzer target (the fuzz preset): `source` linked with the libraries that follow.
function(updater_add_fuzzer name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN} updater_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
