# Bounce reports read from a Dovecot maildir on loopback and applied.
add_executable(bounce_bench ${CMAKE_CURRENT_LIST_DIR}/bounce_bench.cpp)
target_link_libraries(bounce_bench PRIVATE sollerin_benchdata)
target_compile_definitions(bounce_bench PRIVATE SOLLERIN_TEST_DIR="${PROJECT_SOURCE_DIR}/tests")
