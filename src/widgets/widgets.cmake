target_sources(sollerin_widgets PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Dialogs.h ${CMAKE_CURRENT_LIST_DIR}/QtDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridModel.h ${CMAKE_CURRENT_LIST_DIR}/GridModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridView.h ${CMAKE_CURRENT_LIST_DIR}/GridView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlEditor.h ${CMAKE_CURRENT_LIST_DIR}/HtmlEditor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IconTheme.h ${CMAKE_CURRENT_LIST_DIR}/IconTheme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WidgetHooks.h ${CMAKE_CURRENT_LIST_DIR}/WidgetHooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Accessibility.h ${CMAKE_CURRENT_LIST_DIR}/Accessibility.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LookupBoxes.h ${CMAKE_CURRENT_LIST_DIR}/LookupBoxes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PermissionDialog.h ${CMAKE_CURRENT_LIST_DIR}/PermissionDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPermission.ui)
