target_sources(sollerin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AddressRules.h ${CMAKE_CURRENT_LIST_DIR}/AddressRules.cpp)
