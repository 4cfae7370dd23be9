# HTTP. The core holds what needs no HTTP library: URL bytes, the wire to the helper
# process and the session that runs there. platform_http is libcurl's side
# (in-process sessions and the helper's serving loop); the ticker itself never
# links it, so it never maps libcurl and its TLS and login libraries.
target_sources(platform_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/url_bytes.cpp ${CMAKE_CURRENT_LIST_DIR}/http_wire.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/http_helper.cpp)
add_library(platform_http STATIC ${CMAKE_CURRENT_LIST_DIR}/http_curl.cpp ${CMAKE_CURRENT_LIST_DIR}/http_helper_serve.cpp)
target_link_libraries(platform_http PUBLIC platform_core PkgConfig::CURL)
