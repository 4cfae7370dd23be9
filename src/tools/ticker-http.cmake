# ticker-http: the helper process the ticker starts for each HTTP session.
add_executable(ticker-http ${CMAKE_CURRENT_LIST_DIR}/ticker_http_main.cpp)
target_link_libraries(ticker-http PRIVATE platform_http)
