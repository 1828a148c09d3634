# Address file reading and the import batch.
sollerin_add_test(import_readers_test
  ${CMAKE_CURRENT_LIST_DIR}/AddressFileReaderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImportBatchTest.cpp
  LIBS sollerin_import)
