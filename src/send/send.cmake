target_sources(sollerin_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SendController.h ${CMAKE_CURRENT_LIST_DIR}/SendController.cpp)
