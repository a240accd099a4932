# add_embedded_asset_table(<target> <folder> FUNCTION <qualified name> [INCLUDE <header>])
# Compiles the files of <folder> into a static library <target> whose one
# function returns them as a platform::assets::EmbeddedAssets table. The table
# is rebuilt whenever a file in the folder changes, appears or goes away.
function(add_embedded_asset_table target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "FUNCTION;INCLUDE" "")
  if(NOT arg_FUNCTION)
    message(FATAL_ERROR "add_embedded_asset_table(${target}): FUNCTION <qualified name> is required")
  endif()

  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${folder}/*")
  list(SORT files)
  # The listing changes when a file is added or removed even if its time
  # stamp is old, which plain DEPENDS would miss.
  set(listing_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt")
  string(JOIN "\n" listing ${files})
  set(old_listing "")
  if(EXISTS "${listing_file}")
    file(READ "${listing_file}" old_listing)
  endif()
  if(NOT old_listing STREQUAL listing)
    file(WRITE "${listing_file}" "${listing}")
  endif()

  set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp")
  set(arguments "${folder}" "${output}" "${arg_FUNCTION}")
  if(arg_INCLUDE)
    list(APPEND arguments "${arg_INCLUDE}")
  endif()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND asset_table_gen ${arguments}
    DEPENDS asset_table_gen ${files} "${listing_file}"
    COMMENT "Building the embedded-asset table of ${folder}"
    VERBATIM)

  add_library(${target} STATIC "${output}")
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${target} PUBLIC platform_assets)
  project_warnings(${target})
endfunction()
