# SHELL_BUILD_FUZZERS=ON (clang only) builds the libFuzzer harnesses of
# tests/fuzz, with every target instrumented for coverage and built with
# AddressSanitizer and UndefinedBehaviorSanitizer. tools/run-fuzzers makes
# such a build in build-fuzz and runs each harness.
option(SHELL_BUILD_FUZZERS "Build the libFuzzer harnesses (clang)" OFF)
if(SHELL_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SHELL_BUILD_FUZZERS needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
