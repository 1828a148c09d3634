# .xls reading (a child process over libgsf), .xlsx reading (minizip + XML) and .xlsx writing (libxlsxwriter).
target_sources(sollerin_sheets PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SheetReader.h
  ${CMAKE_CURRENT_LIST_DIR}/CellStream.h
  ${CMAKE_CURRENT_LIST_DIR}/XlsReader.h ${CMAKE_CURRENT_LIST_DIR}/XlsReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XlsxReader.h ${CMAKE_CURRENT_LIST_DIR}/XlsxReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XlsxWriter.h ${CMAKE_CURRENT_LIST_DIR}/XlsxWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZipArchive.h ${CMAKE_CURRENT_LIST_DIR}/ZipArchive.cpp)
target_sources(sollerin_xls PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BiffWorkbook.h ${CMAKE_CURRENT_LIST_DIR}/BiffWorkbook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XlsContainer.h ${CMAKE_CURRENT_LIST_DIR}/XlsContainer.cpp)

# The sheet-reader process, built beside the program. Whatever links the
# sheets library gets it built first and, in the build tree, finds it by its
# built path (tests and benchmarks run from folders of their own).
add_executable(sollerin-sheet-reader ${CMAKE_CURRENT_LIST_DIR}/sheet_reader_main.cpp ${CMAKE_CURRENT_LIST_DIR}/CellStream.h)
target_link_libraries(sollerin-sheet-reader PRIVATE sollerin_xls PkgConfig::GSF)
add_dependencies(sollerin_sheets sollerin-sheet-reader)
target_compile_definitions(sollerin_sheets PRIVATE
  SOLLERIN_SHEET_READER_BUILT="$<TARGET_FILE:sollerin-sheet-reader>")
