# Power cuts during `sollerin send`, with the fsync-copy harness preloaded.
add_library(fsync_copy MODULE ${PROJECT_SOURCE_DIR}/tests/support/fsync_copy.c)
# The harness is preloaded into sanitized programs too; it carries no sanitizer of its own.
target_compile_options(fsync_copy PRIVATE -fno-sanitize=all)
target_link_options(fsync_copy PRIVATE -fno-sanitize=all)
target_link_libraries(fsync_copy PRIVATE ${CMAKE_DL_LIBS})

add_executable(power_cut_bench ${CMAKE_CURRENT_LIST_DIR}/power_cut_bench.cpp)
target_link_libraries(power_cut_bench PRIVATE sollerin_benchdata)
add_dependencies(power_cut_bench sollerin fsync_copy)
target_compile_definitions(power_cut_bench PRIVATE
  SOLLERIN_SYSTEM_PYTHON="/usr/bin/python3"
  SOLLERIN_SMTP_SERVER_SCRIPT="${PROJECT_SOURCE_DIR}/tests/mail/smtp_server.py"
  SOLLERIN_APP_BINARY="$<TARGET_FILE:sollerin>"
  SOLLERIN_FSYNC_COPY_LIBRARY="$<TARGET_FILE:fsync_copy>")
