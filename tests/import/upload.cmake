# The import window: reading files into the review grid, saving, closing.
sollerin_add_test(import_window_test
  ${CMAKE_CURRENT_LIST_DIR}/UploadTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/UploadReadTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UploadWindowTest.cpp)
