sollerin_add_test(contacts_tests ${CMAKE_CURRENT_LIST_DIR}/ContactEntryTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SendStateTest.cpp)
