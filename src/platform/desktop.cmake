# The desktop's preferences that the ticker follows: its XSETTINGS manager on X11.
target_sources(platform_x11 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/desktop_motion.cpp)
