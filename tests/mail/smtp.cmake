sollerin_add_test(smtp_message_test
  ${CMAKE_CURRENT_LIST_DIR}/SmtpTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/SmtpMessageTest.cpp)
sollerin_add_test(smtp_transport_test
  ${CMAKE_CURRENT_LIST_DIR}/SmtpTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/SmtpTransportTest.cpp)
# QTcpServer finds a closed port for the connection-refused cases.
find_package(Qt6 REQUIRED COMPONENTS Network)
target_link_libraries(smtp_transport_test PRIVATE Qt6::Network)
