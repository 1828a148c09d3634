target_sources(sollerin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AddressSplit.h
  ${CMAKE_CURRENT_LIST_DIR}/AddressSplit.cpp)
