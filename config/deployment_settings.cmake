# Deployment values: only a deployment knows them, so they are build settings,
# compiled into the program. The program reads no file, argument or
# environment variable of its own.

set(REMOTE_APP_URL "https://pellux.dravent.com/app" CACHE STRING
  "Address of the remote application: https, a host, optionally a port, path /app")
set(SCRIPT_CDN_ORIGIN "https://cdn.jsdelivr.net" CACHE STRING
  "Origin of the public script CDN admitted by the page policy")
set(FONT_STYLESHEET_ORIGIN "https://fonts.googleapis.com" CACHE STRING
  "Origin of the web-font stylesheet service admitted by the page policy")
set(FONT_FILE_ORIGIN "https://fonts.gstatic.com" CACHE STRING
  "Origin of the web-font file host admitted by the page policy")
set(STYLE_CDN_ORIGIN "https://cdnjs.cloudflare.com" CACHE STRING
  "Origin of the public style CDN admitted by the page policy")

# REMOTE_APP_URL: https://<host>[:<port>]/app, nothing else.
set(_label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
option(SHELL_ALLOW_UNCHECKED_REMOTE_APP_URL
  "Test builds only: compile REMOTE_APP_URL in without its form check (set APP_IDENTIFIER too)" OFF)
if(SHELL_ALLOW_UNCHECKED_REMOTE_APP_URL AND
   NOT REMOTE_APP_URL MATCHES "^https://(${_label}(\\.${_label})*)(:([0-9]+))?/app$")
  message(WARNING "REMOTE_APP_URL='${REMOTE_APP_URL}' is compiled in unchecked (a test build)")
  # Whatever stands between "//" and the next ":" or "/" stands in for the host.
  string(REGEX MATCH "//([^/:]+)" _unchecked_host "${REMOTE_APP_URL}")
  if(NOT _unchecked_host)
    set(CMAKE_MATCH_1 "unchecked.invalid")
  endif()
elseif(NOT REMOTE_APP_URL MATCHES "^https://(${_label}(\\.${_label})*)(:([0-9]+))?/app$")
  message(FATAL_ERROR
    "REMOTE_APP_URL='${REMOTE_APP_URL}' must be https://<host>[:<port>]/app "
    "(lower-case host, path exactly /app, no query or fragment)")
endif()
set(REMOTE_APP_HOST "${CMAKE_MATCH_1}")

# APP_IDENTIFIER defaults to the remote host with its labels reversed.
string(REPLACE "." ";" _host_labels "${REMOTE_APP_HOST}")
list(REVERSE _host_labels)
list(JOIN _host_labels "." _default_identifier)
set(APP_IDENTIFIER "${_default_identifier}" CACHE STRING
  "Reverse-domain application identifier: three lower-case labels (tld.brand.product)")
if(NOT APP_IDENTIFIER MATCHES "^[a-z]+\\.[a-z]+\\.[a-z]+$")
  message(FATAL_ERROR
    "APP_IDENTIFIER='${APP_IDENTIFIER}' must be three labels of lower-case letters "
    "joined by '.', such as com.dravent.pellux (it defaults to the host of "
    "REMOTE_APP_URL reversed; set it explicitly when that host has another form)")
endif()

foreach(_setting SCRIPT_CDN_ORIGIN FONT_STYLESHEET_ORIGIN FONT_FILE_ORIGIN STYLE_CDN_ORIGIN)
  if(NOT ${_setting} MATCHES "^https://${_label}(\\.${_label})*$")
    message(FATAL_ERROR
      "${_setting}='${${_setting}}' must be an https origin with a lower-case host "
      "and nothing after the host (no port, path or trailing '/')")
  endif()
endforeach()

message(STATUS "Remote application: ${REMOTE_APP_URL} (identifier ${APP_IDENTIFIER})")
