# The project's version, KESTRANE_VERSION: the release in VERSION and, in a git
# checkout, the number of commits, so every commit has a newer version than the one
# before it (1.1.214). A package build passes the version of its changelog instead,
# as the sources it builds from carry no history.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../VERSION kestrane_release LIMIT_COUNT 1)
if(NOT kestrane_release MATCHES "^[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "VERSION holds '${kestrane_release}', not MAJOR.MINOR")
endif()
if(NOT KESTRANE_VERSION)
  execute_process(COMMAND git -C ${CMAKE_CURRENT_LIST_DIR}/.. rev-list --count HEAD
                  OUTPUT_VARIABLE kestrane_commits OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE kestrane_git_failed ERROR_QUIET)
  if(kestrane_git_failed OR NOT kestrane_commits MATCHES "^[0-9]+$")
    set(kestrane_commits 0)
  endif()
  set(KESTRANE_VERSION ${kestrane_release}.${kestrane_commits})
endif()
if(NOT KESTRANE_VERSION MATCHES "^${kestrane_release}\\.[0-9]+$")
  message(FATAL_ERROR "the version '${KESTRANE_VERSION}' is not the release ${kestrane_release} and a number")
endif()
