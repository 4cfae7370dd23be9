# The shell's part of the platform: the lock that keeps one ticker per display, the
# signals that end it, starting a program without a shell and thread priorities
# (POSIX), and finding and messaging a running instance over X11.
target_sources(platform_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ending_signals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instance_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_spawn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/priority.cpp)
target_sources(platform_x11 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/instance_messages.cpp)
target_link_libraries(platform_x11 PUBLIC PkgConfig::X11 PRIVATE PkgConfig::XCB)
