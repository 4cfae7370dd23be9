# The network endpoints and the update signing key are settings of the build.
# The defaults point at the local content service (ticker-service) on loopback,
# so a fresh build is useful with no outside server.
set(KESTRANE_SERVICE "http://127.0.0.1:8421" CACHE STRING "scheme, host and port of the content service")

set(KESTRANE_LOGIN_HOST "${KESTRANE_SERVICE}" CACHE STRING "login endpoint host (scheme://host[:port])")
set(KESTRANE_DATA_HOST "${KESTRANE_SERVICE}" CACHE STRING "content request host (scheme://host[:port])")
set(KESTRANE_PERSONAL_PAGE_URL "${KESTRANE_SERVICE}/ktr/" CACHE STRING "the personal page")
set(KESTRANE_SEARCH_HOST "${KESTRANE_SERVICE}" CACHE STRING "scheme and host of the search site, no trailing /")
set(KESTRANE_PARTNER_SITE_URL "${KESTRANE_SERVICE}/partner/" CACHE STRING "the partner firm's site")
set(KESTRANE_SIGN_UP_URL "${KESTRANE_SERVICE}/config/eval_register" CACHE STRING "account sign-up page")
set(KESTRANE_QUOTE_LOOKUP_URL "${KESTRANE_SERVICE}/lookup.html" CACHE STRING "quote symbol lookup page")
set(KESTRANE_UPDATE_HOST "${KESTRANE_SERVICE}" CACHE STRING "program download host while the service's branding is on")
set(KESTRANE_DOWNLOAD_HOST "${KESTRANE_SERVICE}" CACHE STRING "program download host otherwise")
# An installed ticker reaches the built-in service (KESTRANE_SERVICE) through the
# user's own Unix socket in $XDG_RUNTIME_DIR, where kestrane-service.socket listens:
# a loopback port would be every user's, and the first user's service would answer
# everyone's ticker. A build tree's ticker keeps to TCP.
set(KESTRANE_LOCAL_SERVICE_SOCKET "kestrane/service.socket" CACHE STRING
    "the installed ticker's way to KESTRANE_SERVICE, relative to $XDG_RUNTIME_DIR; empty: over TCP")
set(KESTRANE_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key (64 hex digits) that signs program updates; empty: no update is ever accepted")

# The build's version time, seconds since 1970: SOURCE_DATE_EPOCH when set (as for
# reproducible and package builds), else the time of the sources' last commit, else
# now. A signed update is accepted only with a later one. Taken when CMake
# configures: a release build is configured afresh.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(KESTRANE_VERSION_TIME "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE KESTRANE_VERSION_TIME OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE kestrane_git_failed ERROR_QUIET)
  if(kestrane_git_failed)
    string(TIMESTAMP KESTRANE_VERSION_TIME "%s" UTC)
  endif()
endif()
if(NOT KESTRANE_VERSION_TIME MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the version time '${KESTRANE_VERSION_TIME}' is not seconds since 1970")
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/kestrane/build_settings.h @ONLY)
add_library(build_settings INTERFACE)
target_include_directories(build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
