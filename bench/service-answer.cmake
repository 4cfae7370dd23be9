# Service benchmark: content answers over many headlines, and preparing them.
if(TARGET service)
  add_executable(bench_service_answer ${CMAKE_CURRENT_LIST_DIR}/service-answer.cpp)
  target_link_libraries(bench_service_answer PRIVATE service benchmark::benchmark)
endif()
