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
# The keyboard and screen reader tests switch the accessibility layer on: a binary of their own.
sollerin_add_test(access_tests ${CMAKE_CURRENT_LIST_DIR}/AccessTest.cpp)
# Where an X server, a session bus and the accessibility bus can be started,
# the announcements are also tested as a screen reader hears them.
find_program(XVFB Xvfb)
find_program(DBUS_RUN_SESSION dbus-run-session)
find_program(AT_SPI_BUS_LAUNCHER at-spi-bus-launcher PATHS /usr/libexec /usr/lib/at-spi2-core)
if(XVFB AND DBUS_RUN_SESSION AND AT_SPI_BUS_LAUNCHER)
  add_test(NAME access_bus_tests COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/accessibility_bus.sh
    $<TARGET_FILE:access_tests> ${AT_SPI_BUS_LAUNCHER})
  set_tests_properties(access_bus_tests PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0" TIMEOUT 300)
endif()
