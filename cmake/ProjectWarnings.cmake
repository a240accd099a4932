# Warnings for the project's own targets; third-party code keeps its own flags.
function(project_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
    -Wformat=2 -Wimplicit-fallthrough
    $<$<BOOL:${SHELL_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()

# C targets (GObject/WebKit glue written in C) get the C subset.
function(project_c_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wformat=2
    $<$<BOOL:${SHELL_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()

# The developers' gate, turned on by tools/run-tests; a plain configure (a
# distribution's build) leaves it off. The code stays warning-free either way.
option(SHELL_WARNINGS_AS_ERRORS "Treat warnings as errors" OFF)
