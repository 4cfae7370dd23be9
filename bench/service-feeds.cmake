# Feed benchmarks: a refresh of 200 feeds that all answer 304 at a local site, and
# parsing a 1 MB RSS feed.
if(TARGET service)
  add_executable(bench_service_feeds ${CMAKE_CURRENT_LIST_DIR}/service-feeds.cpp)
  target_link_libraries(bench_service_feeds PRIVATE service PkgConfig::HTTPLIB benchmark::benchmark)
endif()
