sollerin_add_test(rules_tests ${CMAKE_CURRENT_LIST_DIR}/AddressRulesTest.cpp)
sollerin_add_core_test(merge_template_test LIBS sollerin_base SOURCES ${CMAKE_CURRENT_LIST_DIR}/MergeTemplateTest.cpp)
