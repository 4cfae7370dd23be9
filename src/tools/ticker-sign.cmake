# ticker-sign: makes the update signing key pair and signs program builds.
add_executable(ticker-sign ${CMAKE_CURRENT_LIST_DIR}/ticker_sign.cpp)
target_link_libraries(ticker-sign PRIVATE feed)
