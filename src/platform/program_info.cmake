# --help and --version of every program, and where the program's files live.
target_sources(platform_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/program_info.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/program_directory.cpp)
