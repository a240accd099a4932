# configured_policy_text(<out-var> REMOTE_HOST <host> SCRIPT_CDN_ORIGIN <origin>
#   FONT_STYLESHEET_ORIGIN <origin> FONT_FILE_ORIGIN <origin> STYLE_CDN_ORIGIN <origin>)
# The content security policy of the packaged pages: seven directives, one
# space before each source, joined by "; ".
function(configured_policy_text out_var)
  set(settings REMOTE_HOST SCRIPT_CDN_ORIGIN FONT_STYLESHEET_ORIGIN FONT_FILE_ORIGIN STYLE_CDN_ORIGIN)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "${settings}" "")
  foreach(setting ${settings})
    if(NOT arg_${setting})
      message(FATAL_ERROR "configured_policy_text: ${setting} is required")
    endif()
  endforeach()
  set(remote_origin "https://${arg_REMOTE_HOST}")
  set(directives
    "default-src 'self' ${remote_origin}"
    "script-src 'self' 'unsafe-inline' ${arg_SCRIPT_CDN_ORIGIN}"
    "style-src 'self' 'unsafe-inline' ${arg_SCRIPT_CDN_ORIGIN} ${arg_FONT_STYLESHEET_ORIGIN} ${arg_STYLE_CDN_ORIGIN}"
    "font-src 'self' ${arg_FONT_FILE_ORIGIN} ${arg_STYLE_CDN_ORIGIN} data:"
    "img-src 'self' https: data:"
    "connect-src 'self' ${remote_origin} wss://${arg_REMOTE_HOST}"
    "frame-src 'self' ${remote_origin}")
  list(JOIN directives "; " text)
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# configure_policy_source(<output.cpp> <qualified function> <policy text>)
function(configure_policy_source output qualified_function text)
  string(REGEX MATCH "^(.*)::([^:]+)$" qualified "${qualified_function}")
  if(NOT qualified)
    message(FATAL_ERROR "configure_policy_source: '${qualified_function}' must be namespace::name")
  endif()
  set(POLICY_NAMESPACE "${CMAKE_MATCH_1}")
  set(POLICY_FUNCTION "${CMAKE_MATCH_2}")
  set(POLICY_TEXT "${text}")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/configured_policy.cpp.in" "${output}" @ONLY)
endfunction()
