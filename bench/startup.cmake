# The start-up checks over a 1,000,000-row database: quick check and the copy of the day.
add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE sollerin_benchdata)
