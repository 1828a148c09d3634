sollerin_add_test(store_tests ${CMAKE_CURRENT_LIST_DIR}/DatabaseTest.cpp ${CMAKE_CURRENT_LIST_DIR}/DatabaseFileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutcomeLogTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ContactFieldsTest.cpp
  LIBS sollerin_import)
