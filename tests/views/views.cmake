sollerin_add_test(views_tests ${CMAKE_CURRENT_LIST_DIR}/MailboxViewsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/CountersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExportsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SendLogExportTest.cpp)
