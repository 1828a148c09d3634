target_sources(sollerin_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ContactPanel.h ${CMAKE_CURRENT_LIST_DIR}/ContactPanel.cpp ${CMAKE_CURRENT_LIST_DIR}/ContactPanel.ui
  ${CMAKE_CURRENT_LIST_DIR}/SendStateBoxes.h ${CMAKE_CURRENT_LIST_DIR}/SendStateBoxes.cpp)
