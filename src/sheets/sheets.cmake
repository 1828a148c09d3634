# .xls reading (FreeXL), .xlsx reading (minizip + XML) and .xlsx writing (libxlsxwriter).
target_sources(sollerin_sheets PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SheetReader.h
  ${CMAKE_CURRENT_LIST_DIR}/XlsReader.h ${CMAKE_CURRENT_LIST_DIR}/XlsReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XlsxReader.h ${CMAKE_CURRENT_LIST_DIR}/XlsxReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XlsxWriter.h ${CMAKE_CURRENT_LIST_DIR}/XlsxWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZipArchive.h ${CMAKE_CURRENT_LIST_DIR}/ZipArchive.cpp)
