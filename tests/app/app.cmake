sollerin_add_test(app_tests ${CMAKE_CURRENT_LIST_DIR}/LoginTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MainWindowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartupTest.cpp)
find_package(Qt6 REQUIRED COMPONENTS Network)
target_link_libraries(app_tests PRIVATE Qt6::Network)
# The command line is run as a process of its own beside the window.
add_dependencies(app_tests sollerin)
target_compile_definitions(app_tests PRIVATE SOLLERIN_APP_BINARY="$<TARGET_FILE:sollerin>")
