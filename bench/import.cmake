# Reading a 1,000,000-line address list through the file reader and the import batch.
add_executable(import_readers ${CMAKE_CURRENT_LIST_DIR}/import_readers.cpp)
target_link_libraries(import_readers PRIVATE sollerin_import)
