# Service benchmarks: content answers from cached quotes and weather, and many
# clients asking for new symbols at once against a local upstream.
if(TARGET service)
  add_executable(bench_service_sources ${CMAKE_CURRENT_LIST_DIR}/service-sources.cpp)
  target_link_libraries(bench_service_sources PRIVATE service PkgConfig::HTTPLIB benchmark::benchmark)
endif()
