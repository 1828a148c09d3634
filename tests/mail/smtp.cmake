# QTcpServer finds a closed port for the connection-refused cases.
find_package(Qt6 REQUIRED COMPONENTS Network)
sollerin_add_core_test(smtp_message_test
  LIBS sollerin_mail
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SmtpTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/SmtpMessageTest.cpp)
sollerin_add_core_test(smtp_transport_test
  LIBS sollerin_mail Qt6::Network
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SmtpTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/SmtpTransportTest.cpp)
sollerin_add_core_test(dkim_test
  LIBS sollerin_mail Qt6::Network
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SmtpTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/DkimTest.cpp)
sollerin_add_core_test(smtp_dialogue_test
  LIBS sollerin_mail Qt6::Network
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ScriptedSmtpPeer.h ${CMAKE_CURRENT_LIST_DIR}/SmtpTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/SmtpDialogueTest.cpp)
sollerin_add_core_test(smtp_reply_test
  LIBS sollerin_mail
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SmtpReplyTest.cpp)
sollerin_add_core_test(host_names_test
  LIBS sollerin_mail
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostNamesTest.cpp)
# A private Postfix instance on loopback as the peer (needs root and Postfix; skips otherwise).
sollerin_add_core_test(postfix_peer_test
  LIBS sollerin_mail Qt6::Network
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PostfixPeer.h ${CMAKE_CURRENT_LIST_DIR}/SmtpTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/PostfixPeerTest.cpp)
