sollerin_add_test(smtp_message_test
  ${CMAKE_CURRENT_LIST_DIR}/QtTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmtpTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/SmtpMessageTest.cpp)
