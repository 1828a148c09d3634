sollerin_add_test(app_tests ${CMAKE_CURRENT_LIST_DIR}/LoginTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MainWindowTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MenusTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartupTest.cpp ${CMAKE_CURRENT_LIST_DIR}/KillTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RestoreTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SettingsFileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SetupCommandTest.cpp)
find_package(Qt6 REQUIRED COMPONENTS Network)
target_link_libraries(app_tests PRIVATE Qt6::Network)
# The command line is run as a process of its own beside the window, and so
# is the writer the kill tests kill.
add_executable(kill_child ${CMAKE_CURRENT_LIST_DIR}/kill_child.cpp)
target_link_libraries(kill_child PRIVATE sollerin_testsupport)
add_dependencies(app_tests sollerin kill_child)
target_compile_definitions(app_tests PRIVATE SOLLERIN_APP_BINARY="$<TARGET_FILE:sollerin>"
  SOLLERIN_KILL_CHILD="$<TARGET_FILE:kill_child>")
# The palette tests set the application's palette and style sheet: a binary of their own.
sollerin_add_test(look_tests ${CMAKE_CURRENT_LIST_DIR}/LookTest.cpp)
