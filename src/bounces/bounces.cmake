target_sources(sollerin_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/BounceRead.h ${CMAKE_CURRENT_LIST_DIR}/BounceRead.cpp)
target_sources(sollerin_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/BounceMenu.h ${CMAKE_CURRENT_LIST_DIR}/BounceMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BounceMailboxDialog.ui)
