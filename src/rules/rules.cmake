target_sources(sollerin_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AddressRules.h ${CMAKE_CURRENT_LIST_DIR}/AddressRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AddressList.h ${CMAKE_CURRENT_LIST_DIR}/AddressList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MergeTemplate.h ${CMAKE_CURRENT_LIST_DIR}/MergeTemplate.cpp)
