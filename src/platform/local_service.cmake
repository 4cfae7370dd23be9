# The installed program's way to the built-in service, the user's own socket.
target_sources(platform_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/local_service.cpp)
