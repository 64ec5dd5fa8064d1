# ostrana_add_test_suites(<test program> [LABELS labels...] [TIMEOUT seconds] [GROUP tests])
#
# Registers ctest entries of whole GoogleTest suites: one process runs a suite's
# tests, and small neighbouring suites share a process until it has GROUP tests
# (30 unless told), which saves the start of a large sanitized program per test.
# The suites are read from the program itself right after it is linked. Entries
# are named <program>.<suite>[+<suite>...]; a failing entry's output names the
# failing test.
function(ostrana_add_test_suites target)
    cmake_parse_arguments(ARG "" "TIMEOUT;GROUP" "LABELS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 900)
    endif()
    if(NOT ARG_GROUP)
        set(ARG_GROUP 30)
    endif()
    set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND}
            -D "PROGRAM=$<TARGET_FILE:${target}>"
            -D "NAME=${target}"
            -D "OUTPUT=${_list}"
            -D "LABELS=${ARG_LABELS}"
            -D "TIMEOUT=${ARG_TIMEOUT}"
            -D "GROUP=${ARG_GROUP}"
            -P ${PROJECT_SOURCE_DIR}/cmake/OstranaListSuites.cmake
        BYPRODUCTS ${_list}
        VERBATIM)
    # ctest reads the list once the program exists; until then the entry says so.
    set(_include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
    file(WRITE ${_include}
        "if(EXISTS [=[${_list}]=])\n"
        "    include([=[${_list}]=])\n"
        "else()\n"
        "    add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()
