# The scrolling strip shown straight on the X server, on the toolkit's xcb connection.
target_sources(platform_x11 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/strip_blitter.cpp)
target_link_libraries(platform_x11 PRIVATE PkgConfig::XCB)
