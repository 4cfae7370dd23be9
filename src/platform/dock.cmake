# The rules of docking in a tray on plain values, apart from the X calls that feed
# them: a library of their own, with no X and no toolkit, testable on figures.
add_library(dock_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/dock_rules.cpp)
target_include_directories(dock_rules PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dock_rules PUBLIC build_settings)
target_link_libraries(platform_x11 PUBLIC dock_rules)
