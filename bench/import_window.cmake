# The import window reading a 1,000,000-line list into its grid and saving it.
add_executable(import_window_bench ${CMAKE_CURRENT_LIST_DIR}/import_window_bench.cpp)
target_link_libraries(import_window_bench PRIVATE sollerin_benchdata)
set_target_properties(import_window_bench PROPERTIES AUTOUIC_SEARCH_PATHS "${PROJECT_SOURCE_DIR}/src/import")
