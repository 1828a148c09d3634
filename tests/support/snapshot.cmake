add_executable(sollerin_snapshot ${CMAKE_CURRENT_LIST_DIR}/snapshot_main.cpp)
target_link_libraries(sollerin_snapshot PRIVATE sollerin_testwindow)
set_target_properties(sollerin_snapshot PROPERTIES AUTOUIC_SEARCH_PATHS "${PROJECT_SOURCE_DIR}/src/app")
