# Tray docking, the app bar where no tray exists, and the screen-saver overlay: plain
# Xlib with the MIT-SCREEN-SAVER and SHAPE (libXext) extensions; xcb only to read the
# server's resource-id mask.
target_sources(platform_x11 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/x11_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray_dock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_saver.cpp)
target_link_libraries(platform_x11 PUBLIC PkgConfig::X11 PkgConfig::XEXT PRIVATE PkgConfig::XCB)
