sollerin_add_core_test(worker_thread_test
  LIBS sollerin_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkerThreadTest.cpp)
target_include_directories(worker_thread_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
