target_sources(sollerin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CommandLine.h ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandSupport.h ${CMAKE_CURRENT_LIST_DIR}/CommandSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NewDatabase.h ${CMAKE_CURRENT_LIST_DIR}/NewDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SetupCommands.h ${CMAKE_CURRENT_LIST_DIR}/SetupCommands.cpp)
# `sollerin --version` says the project's version.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  SOLLERIN_VERSION="${PROJECT_VERSION}")
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  SOLLERIN_VERSION="${PROJECT_VERSION}")
target_sources(sollerin_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Application.h ${CMAKE_CURRENT_LIST_DIR}/Application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoginWindow.h ${CMAKE_CURRENT_LIST_DIR}/LoginWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/mLogin.ui
  ${CMAKE_CURRENT_LIST_DIR}/MainWindow.h ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/frmBrimtack.ui
  ${CMAKE_CURRENT_LIST_DIR}/RestoreDialog.h ${CMAKE_CURRENT_LIST_DIR}/RestoreDialog.cpp)
