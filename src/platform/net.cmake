# HTTP over libcurl.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http_curl.cpp ${CMAKE_CURRENT_LIST_DIR}/url_bytes.cpp)
target_link_libraries(platform PUBLIC PkgConfig::CURL)
