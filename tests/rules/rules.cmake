sollerin_add_test(rules_tests ${CMAKE_CURRENT_LIST_DIR}/AddressRulesTest.cpp LIBS sollerin_rules)
sollerin_add_core_test(merge_template_test LIBS sollerin_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/MergeTemplateTest.cpp)
