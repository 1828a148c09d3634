sollerin_add_test(send_tests
  ${PROJECT_SOURCE_DIR}/tests/mail/SmtpTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/SendTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/BulkRunTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DayStatusTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeliveryStateTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SendCommandTest.cpp)
find_package(Qt6 REQUIRED COMPONENTS Network)
target_link_libraries(send_tests PRIVATE Qt6::Network)
