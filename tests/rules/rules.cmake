sollerin_add_test(rules_tests ${CMAKE_CURRENT_LIST_DIR}/AddressRulesTest.cpp LIBS sollerin_rules)
