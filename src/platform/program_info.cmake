# --help and --version of every program: part of the platform, and a library of its
# own for programs that need little else of it (ticker-service).
add_library(program_info STATIC ${CMAKE_CURRENT_LIST_DIR}/program_info.cpp)
target_include_directories(program_info PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(program_info PUBLIC build_settings)
target_link_libraries(platform PUBLIC program_info)
