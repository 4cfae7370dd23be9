# Display benchmarks: ScrollStep early and late in the cycle, AddLink over a long output.
add_executable(bench_display_scroll ${CMAKE_CURRENT_LIST_DIR}/display_scroll.cpp)
target_link_libraries(bench_display_scroll PRIVATE display benchmark::benchmark)
add_executable(bench_display_links ${CMAKE_CURRENT_LIST_DIR}/display_links.cpp)
target_link_libraries(bench_display_links PRIVATE display_text benchmark::benchmark)
