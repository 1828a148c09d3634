sollerin_add_test(address_split_test ${CMAKE_CURRENT_LIST_DIR}/AddressSplitTest.cpp)
target_link_libraries(address_split_test PRIVATE GTest::gtest_main)
