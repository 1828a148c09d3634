target_sources(sollerin_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MailboxViews.h ${CMAKE_CURRENT_LIST_DIR}/MailboxViews.cpp)
