# ticker-feed: parse, query and render the ticker's content. Each sub-command lives
# in a library of its own so that its tests link it without the executable.
add_library(tool_gui_application STATIC ${CMAKE_CURRENT_LIST_DIR}/tool_gui_application.cpp)
target_include_directories(tool_gui_application PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tool_gui_application PUBLIC Qt6::Gui)

add_library(feed_render_command STATIC ${CMAKE_CURRENT_LIST_DIR}/feed_render_command.cpp)
target_include_directories(feed_render_command PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(feed_render_command PUBLIC display PRIVATE tool_gui_application)

add_library(feed_commands STATIC ${CMAKE_CURRENT_LIST_DIR}/feed_parse_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/feed_query_command.cpp ${CMAKE_CURRENT_LIST_DIR}/feed_fetch_command.cpp)
target_include_directories(feed_commands PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(feed_commands PUBLIC feed display PRIVATE tool_gui_application platform_http)

add_executable(ticker-feed ${CMAKE_CURRENT_LIST_DIR}/ticker_feed_main.cpp)
target_link_libraries(ticker-feed PRIVATE feed_render_command)
target_link_libraries(ticker-feed PRIVATE feed_commands platform_core)
