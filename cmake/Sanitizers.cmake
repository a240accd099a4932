# SHELL_SANITIZE=ON builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer; the test command runs such a build too.
option(SHELL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(SHELL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
