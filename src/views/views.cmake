target_sources(sollerin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MailboxQueries.h ${CMAKE_CURRENT_LIST_DIR}/MailboxQueries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridLoader.h ${CMAKE_CURRENT_LIST_DIR}/GridLoader.cpp)
target_sources(sollerin_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MailboxViews.h ${CMAKE_CURRENT_LIST_DIR}/MailboxViews.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DateFields.h ${CMAKE_CURRENT_LIST_DIR}/DateFields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RowActions.h ${CMAKE_CURRENT_LIST_DIR}/RowActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Exports.h ${CMAKE_CURRENT_LIST_DIR}/Exports.cpp)
