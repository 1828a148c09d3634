target_sources(sollerin_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/AppContext.h)
