add_library(sollerin_benchdata STATIC ${CMAKE_CURRENT_LIST_DIR}/BenchData.cpp ${CMAKE_CURRENT_LIST_DIR}/BenchData.h)
target_include_directories(sollerin_benchdata PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(sollerin_benchdata PUBLIC sollerin_app Qt6::Test)

add_executable(grid_bench ${CMAKE_CURRENT_LIST_DIR}/grid_bench.cpp)
target_link_libraries(grid_bench PRIVATE sollerin_benchdata)
