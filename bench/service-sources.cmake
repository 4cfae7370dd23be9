# Service benchmarks: a content answer from cached quotes and weather.
if(TARGET service)
  add_executable(bench_service_sources ${CMAKE_CURRENT_LIST_DIR}/service-sources.cpp)
  target_link_libraries(bench_service_sources PRIVATE service benchmark::benchmark)
endif()
