target_sources(sollerin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CommandLine.h ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp)
target_sources(sollerin_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Application.h ${CMAKE_CURRENT_LIST_DIR}/Application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoginWindow.h ${CMAKE_CURRENT_LIST_DIR}/LoginWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/mLogin.ui
  ${CMAKE_CURRENT_LIST_DIR}/MainWindow.h ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/frmBrimtack.ui
  ${CMAKE_CURRENT_LIST_DIR}/RestoreDialog.h ${CMAKE_CURRENT_LIST_DIR}/RestoreDialog.cpp)
