# Spreadsheet readers and writer, against the workbook fixtures of tests/import/fixtures.
sollerin_add_test(spreadsheet_test
  ${CMAKE_CURRENT_LIST_DIR}/SheetReaderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XlsxWriterTest.cpp
  LIBS sollerin_sheets)
target_compile_definitions(spreadsheet_test PRIVATE
  SOLLERIN_IMPORT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/../import/fixtures")
# The .xls reader and its reader process, against workbooks the test writes (libgsf).
sollerin_add_core_test(xls_reader_test
  LIBS sollerin_sheets PkgConfig::GSF
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/XlsReaderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BiffBuilder.h ${CMAKE_CURRENT_LIST_DIR}/BiffBuilder.cpp)
# The .xlsx reader against packages the test zips itself (minizip), and a
# password-protected one in a compound file (libgsf).
sollerin_add_core_test(xlsx_reader_test
  LIBS sollerin_sheets PkgConfig::GSF PkgConfig::MINIZIP
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/XlsxReaderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BiffBuilder.h ${CMAKE_CURRENT_LIST_DIR}/BiffBuilder.cpp)
