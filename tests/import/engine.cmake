# The import engine and the command-line import, without a window.
sollerin_add_test(import_engine_test
  ${CMAKE_CURRENT_LIST_DIR}/ImportRunTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImportCommandTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColumnMapTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../sheets/BiffBuilder.h ${CMAKE_CURRENT_LIST_DIR}/../sheets/BiffBuilder.cpp
  LIBS sollerin_import)
target_link_libraries(import_engine_test PRIVATE PkgConfig::GSF)
