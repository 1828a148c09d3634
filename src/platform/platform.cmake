target_sources(sollerin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Result.h
  ${CMAKE_CURRENT_LIST_DIR}/Clock.h
  ${CMAKE_CURRENT_LIST_DIR}/SqlCipherDb.h ${CMAKE_CURRENT_LIST_DIR}/SqlCipherDb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PasswordHash.h ${CMAKE_CURRENT_LIST_DIR}/PasswordHash.cpp)
target_sources(sollerin_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Dialogs.h ${CMAKE_CURRENT_LIST_DIR}/QtDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridModel.h ${CMAKE_CURRENT_LIST_DIR}/GridModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridView.h ${CMAKE_CURRENT_LIST_DIR}/GridView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlEditor.h
  ${CMAKE_CURRENT_LIST_DIR}/IconTheme.h ${CMAKE_CURRENT_LIST_DIR}/IconTheme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WidgetHooks.h ${CMAKE_CURRENT_LIST_DIR}/WidgetHooks.cpp)
