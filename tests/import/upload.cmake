# The import window: reading files into the review grid, saving, closing.
sollerin_add_test(import_window_test
  ${CMAKE_CURRENT_LIST_DIR}/UploadTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/UploadReadTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UploadWindowTest.cpp)
# Renders the window to a PNG for a look at its layout (not a test).
add_executable(upload_snapshot ${CMAKE_CURRENT_LIST_DIR}/upload_snapshot.cpp ${CMAKE_CURRENT_LIST_DIR}/UploadTestSupport.h)
target_link_libraries(upload_snapshot PRIVATE sollerin_testsupport sollerin_import)
set_target_properties(upload_snapshot PROPERTIES AUTOUIC_SEARCH_PATHS "${PROJECT_SOURCE_DIR}/src/import")
