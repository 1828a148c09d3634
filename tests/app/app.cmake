sollerin_add_test(app_tests ${CMAKE_CURRENT_LIST_DIR}/LoginTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MainWindowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartupTest.cpp)
