target_sources(sollerin_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SendController.h ${CMAKE_CURRENT_LIST_DIR}/SendController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunBar.h ${CMAKE_CURRENT_LIST_DIR}/RunBar.cpp ${CMAKE_CURRENT_LIST_DIR}/RunBar.ui
  ${CMAKE_CURRENT_LIST_DIR}/ComposeInput.h ${CMAKE_CURRENT_LIST_DIR}/ComposeInput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreviewDialog.h ${CMAKE_CURRENT_LIST_DIR}/PreviewDialog.cpp)
target_sources(sollerin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DayStatus.h ${CMAKE_CURRENT_LIST_DIR}/DayStatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Outcome.h ${CMAKE_CURRENT_LIST_DIR}/Outcome.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutcomeWriter.h ${CMAKE_CURRENT_LIST_DIR}/OutcomeWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageInput.h
  ${CMAKE_CURRENT_LIST_DIR}/MergeFields.h ${CMAKE_CURRENT_LIST_DIR}/MergeFields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Delivery.h ${CMAKE_CURRENT_LIST_DIR}/Delivery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageRequest.h ${CMAKE_CURRENT_LIST_DIR}/MessageRequest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Submitter.h ${CMAKE_CURRENT_LIST_DIR}/Submitter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunState.h ${CMAKE_CURRENT_LIST_DIR}/RunState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BulkRun.h ${CMAKE_CURRENT_LIST_DIR}/BulkRun.cpp ${CMAKE_CURRENT_LIST_DIR}/WriteGate.h
  ${CMAKE_CURRENT_LIST_DIR}/Pacing.h ${CMAKE_CURRENT_LIST_DIR}/Pacing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SendThread.h ${CMAKE_CURRENT_LIST_DIR}/SendThread.cpp)
target_sources(sollerin_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SendCommand.h ${CMAKE_CURRENT_LIST_DIR}/SendCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunStart.h ${CMAKE_CURRENT_LIST_DIR}/RunStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TemplateBody.h ${CMAKE_CURRENT_LIST_DIR}/TemplateBody.cpp)
