sollerin_add_test(address_list_test ${CMAKE_CURRENT_LIST_DIR}/AddressListTest.cpp LIBS sollerin_rules)
