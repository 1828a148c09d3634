target_sources(sollerin_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AddressRules.h ${CMAKE_CURRENT_LIST_DIR}/AddressRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AddressList.h ${CMAKE_CURRENT_LIST_DIR}/AddressList.cpp)
