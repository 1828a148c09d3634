# A bulk run through the main window to a loopback SMTP sink.
add_executable(send_bench ${CMAKE_CURRENT_LIST_DIR}/send_bench.cpp)
target_link_libraries(send_bench PRIVATE sollerin_benchdata)
set_target_properties(send_bench PROPERTIES AUTOUIC_SEARCH_PATHS "${PROJECT_SOURCE_DIR}/src/app")

# The disk's own floor under a durable bulk run.
add_executable(fsync_latency ${CMAKE_CURRENT_LIST_DIR}/fsync_latency.c)

# Merge fields filled per message, without sending.
add_executable(merge_bench ${CMAKE_CURRENT_LIST_DIR}/merge_bench.cpp)
target_link_libraries(merge_bench PRIVATE sollerin_benchdata)
