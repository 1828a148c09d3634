target_sources(sollerin_base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Result.h ${CMAKE_CURRENT_LIST_DIR}/Clock.h ${CMAKE_CURRENT_LIST_DIR}/Clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SafeFiles.h ${CMAKE_CURRENT_LIST_DIR}/SafeFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OwnerOnly.h ${CMAKE_CURRENT_LIST_DIR}/OwnerOnly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BodyFont.h
  ${CMAKE_CURRENT_LIST_DIR}/WorkerThread.h ${CMAKE_CURRENT_LIST_DIR}/WorkerThread.cpp)
