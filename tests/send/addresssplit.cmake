sollerin_add_test(address_split_test ${CMAKE_CURRENT_LIST_DIR}/AddressSplitTest.cpp)
