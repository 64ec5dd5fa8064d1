# The libraries depend one way: every product include and DEPENDS against the floors.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
    add_test(NAME layers
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_layers.py ${PROJECT_SOURCE_DIR})
    add_test(NAME layers.check
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_check_layers.py)
    set_tests_properties(layers layers.check PROPERTIES LABELS layers TIMEOUT 60)
else()
    message(NOTICE "Layers check skipped: install the Debian package 'python3' (tools/build.sh does it)")
endif()
