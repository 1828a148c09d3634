# The includes of src/ run down the layers: the check lists any that does not.
add_test(NAME include_layers COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/check-layers.py ${PROJECT_SOURCE_DIR}/src)
# The check itself, against small trees with one include each.
add_test(NAME include_layers_check COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_layers_test.py)
