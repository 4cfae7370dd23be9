# Feed benchmarks: parsing a full-size answer with its links.
add_executable(bench_feed_parse ${CMAKE_CURRENT_LIST_DIR}/feed_parse.cpp)
target_link_libraries(bench_feed_parse PRIVATE feed benchmark::benchmark)
