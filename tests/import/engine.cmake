# The import engine and the command-line import, without a window.
sollerin_add_test(import_engine_test
  ${CMAKE_CURRENT_LIST_DIR}/ImportRunTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImportCommandTest.cpp)
