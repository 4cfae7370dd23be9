# The settings hive (SQLite) and the sealing of secrets stored in it (libsodium).
target_sources(platform_hive PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hive_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hive_set_aside.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqlite_hive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secret_box.cpp)
target_link_libraries(platform_hive PRIVATE PkgConfig::SQLITE3 PkgConfig::SODIUM)
