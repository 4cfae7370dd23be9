# The shell's part of the platform: finding and messaging a running instance over
# X11, the lock that keeps one ticker per display, the signals that end it,
# starting a program without a shell, and thread priorities.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ending_signals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instance_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instance_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_spawn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/priority.cpp)
target_link_libraries(platform PUBLIC PkgConfig::X11 PRIVATE PkgConfig::XCB)
