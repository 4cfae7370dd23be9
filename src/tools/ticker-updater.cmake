# "Update.exe": the updater that the self-update starts beside the ticker.
add_executable(ticker-updater ${CMAKE_CURRENT_LIST_DIR}/updater_main.cpp)
set_target_properties(ticker-updater PROPERTIES OUTPUT_NAME "Update.exe")
target_link_libraries(ticker-updater PRIVATE feed platform)
