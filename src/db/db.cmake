target_sources(sollerin_db PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SqlCipherDb.h ${CMAKE_CURRENT_LIST_DIR}/SqlCipherDb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DatabaseLock.h ${CMAKE_CURRENT_LIST_DIR}/DatabaseLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BackupFolder.h ${CMAKE_CURRENT_LIST_DIR}/BackupFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DatabaseStart.h ${CMAKE_CURRENT_LIST_DIR}/DatabaseStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BackupRestore.h ${CMAKE_CURRENT_LIST_DIR}/BackupRestore.cpp)
