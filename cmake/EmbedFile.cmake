# embed_text_file(<target-of-generated-sources> <input> <output.cpp> <namespace> <symbol>)
# Compiles a text file (a script, a page) into the program as a
# std::string_view constant, so that nothing is read from disk at run time.
function(embed_text_file input output namespace symbol)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output}
            -DNAMESPACE=${namespace} -DSYMBOL=${symbol}
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_text_file_script.cmake"
    DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/embed_text_file_script.cmake"
    COMMENT "Embedding ${input}"
    VERBATIM)
endfunction()
