sollerin_add_test(grid_tests ${CMAKE_CURRENT_LIST_DIR}/GridTest.cpp)
