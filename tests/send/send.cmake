sollerin_add_test(send_tests
  ${PROJECT_SOURCE_DIR}/tests/mail/SmtpTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/SendTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/BulkRunTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConnectionsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DayStatusTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeliveryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeliveryStateTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MergeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunStateTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SendCommandTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunSelectionTest.cpp)
find_package(Qt6 REQUIRED COMPONENTS Network)
target_link_libraries(send_tests PRIVATE Qt6::Network)

# Three power cuts during a short run of `sollerin send` (the harness and its
# driver are built with the benchmarks): at most the address in flight may be
# received and not recorded, and then only as possibly sent, never plain
# pending; the kept database stays whole. Then an
# import cut as it reports what it saved: every row it names is kept.
add_test(NAME power_cut COMMAND power_cut_bench ${CMAKE_CURRENT_BINARY_DIR}/power-cut
  --trials 3 --addresses 300 --require-max 1)
set_tests_properties(power_cut PROPERTIES TIMEOUT 600 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
# The same over four connections: at most the four messages in flight.
add_test(NAME power_cut_conns4 COMMAND power_cut_bench ${CMAKE_CURRENT_BINARY_DIR}/power-cut-conns4
  --trials 3 --addresses 300 --require-max 4 --connections 4)
set_tests_properties(power_cut_conns4 PROPERTIES TIMEOUT 600 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
