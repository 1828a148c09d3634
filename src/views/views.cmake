target_sources(sollerin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GridLoader.h ${CMAKE_CURRENT_LIST_DIR}/GridLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SendLogExport.h ${CMAKE_CURRENT_LIST_DIR}/SendLogExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InboxExport.h ${CMAKE_CURRENT_LIST_DIR}/InboxExport.cpp)
target_sources(sollerin_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MailboxPanel.h ${CMAKE_CURRENT_LIST_DIR}/MailboxPanel.cpp ${CMAKE_CURRENT_LIST_DIR}/MailboxPanel.ui
  ${CMAKE_CURRENT_LIST_DIR}/StatusBar.h ${CMAKE_CURRENT_LIST_DIR}/StatusBar.cpp ${CMAKE_CURRENT_LIST_DIR}/StatusBar.ui
  ${CMAKE_CURRENT_LIST_DIR}/DateFields.h ${CMAKE_CURRENT_LIST_DIR}/DateFields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RowActions.h ${CMAKE_CURRENT_LIST_DIR}/RowActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Exports.h ${CMAKE_CURRENT_LIST_DIR}/Exports.cpp)
