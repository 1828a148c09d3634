# Spreadsheet readers and writer, against the workbook fixtures of tests/import/fixtures.
sollerin_add_test(spreadsheet_test
  ${CMAKE_CURRENT_LIST_DIR}/SheetReaderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XlsxWriterTest.cpp)
target_compile_definitions(spreadsheet_test PRIVATE
  SOLLERIN_IMPORT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/../import/fixtures")
