# Bounce reports parsed, then read from a Dovecot started by the test on loopback.
sollerin_add_test(bounce_tests
  ${PROJECT_SOURCE_DIR}/tests/mail/ImapTestServer.h
  ${CMAKE_CURRENT_LIST_DIR}/BounceMessages.h
  ${CMAKE_CURRENT_LIST_DIR}/BounceReadTest.cpp)
target_compile_definitions(bounce_tests PRIVATE SOLLERIN_APP_BINARY="$<TARGET_FILE:sollerin>")
add_dependencies(bounce_tests sollerin)
