target_sources(sollerin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CharsetTable.h ${CMAKE_CURRENT_LIST_DIR}/CharsetTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AttachmentList.h ${CMAKE_CURRENT_LIST_DIR}/AttachmentList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TemplateFile.h ${CMAKE_CURRENT_LIST_DIR}/TemplateFile.cpp)
target_sources(sollerin_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ComposePanel.h ${CMAKE_CURRENT_LIST_DIR}/ComposePanel.cpp ${CMAKE_CURRENT_LIST_DIR}/ComposePanel.ui
  ${CMAKE_CURRENT_LIST_DIR}/SmtpPanel.h ${CMAKE_CURRENT_LIST_DIR}/SmtpPanel.cpp ${CMAKE_CURRENT_LIST_DIR}/SmtpPanel.ui
  ${CMAKE_CURRENT_LIST_DIR}/Attachments.h ${CMAKE_CURRENT_LIST_DIR}/Attachments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditorControls.h ${CMAKE_CURRENT_LIST_DIR}/EditorControls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdminSave.h ${CMAKE_CURRENT_LIST_DIR}/AdminSave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeliverySettingsDialog.h ${CMAKE_CURRENT_LIST_DIR}/DeliverySettingsDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeliverySettingsDialog.ui
  ${CMAKE_CURRENT_LIST_DIR}/MessageFields.h)
