# Main window over a 1,000,000-row database: load, refresh, single actions, peak memory.
add_executable(views_bench ${CMAKE_CURRENT_LIST_DIR}/views_bench.cpp)
target_link_libraries(views_bench PRIVATE sollerin_benchdata)
set_target_properties(views_bench PROPERTIES AUTOUIC_SEARCH_PATHS "${PROJECT_SOURCE_DIR}/src/app")
target_compile_definitions(views_bench PRIVATE SOLLERIN_BENCH_OUT="${PROJECT_SOURCE_DIR}/bench/out")
