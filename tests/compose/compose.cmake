sollerin_add_test(compose_tests
  ${CMAKE_CURRENT_LIST_DIR}/ComposeFixture.h ${CMAKE_CURRENT_LIST_DIR}/ComposeFixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CharsetTableTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlEditorTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProfileFieldsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditorAndAttachmentsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdminSaveTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeliverySettingsTest.cpp)
