target_sources(sollerin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/StoreAddressLookup.h ${CMAKE_CURRENT_LIST_DIR}/StoreAddressLookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImportSaver.h ${CMAKE_CURRENT_LIST_DIR}/ImportSaver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AddressColumns.h ${CMAKE_CURRENT_LIST_DIR}/AddressColumns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColumnMap.h ${CMAKE_CURRENT_LIST_DIR}/ColumnMap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileImport.h ${CMAKE_CURRENT_LIST_DIR}/FileImport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImportRun.h ${CMAKE_CURRENT_LIST_DIR}/ImportRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImportCommand.h ${CMAKE_CURRENT_LIST_DIR}/ImportCommand.cpp)
target_sources(sollerin_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UploadWindow.h ${CMAKE_CURRENT_LIST_DIR}/UploadWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmUpload.ui)
