# ticker-reg: the command-line editor of the settings hive.
add_executable(ticker-reg ${CMAKE_CURRENT_LIST_DIR}/ticker_reg.cpp)
target_link_libraries(ticker-reg PRIVATE platform_hive settings base)
