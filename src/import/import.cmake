target_sources(sollerin_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UploadWindow.h ${CMAKE_CURRENT_LIST_DIR}/UploadWindow.cpp)
