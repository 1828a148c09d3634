target_sources(sollerin_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/AppContext.h)
target_sources(sollerin_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Settings.h ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowState.h ${CMAKE_CURRENT_LIST_DIR}/WindowState.cpp)
