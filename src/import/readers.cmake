# Address file readers and the import batch (no widgets).
target_sources(sollerin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AddressFileReader.h
  ${CMAKE_CURRENT_LIST_DIR}/AddressFileReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImportBatch.h
  ${CMAKE_CURRENT_LIST_DIR}/ImportBatch.cpp)
