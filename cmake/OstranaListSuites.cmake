# Writes the ctest entries of one test program, one per suite (see
# OstranaSuites.cmake). Run as cmake -P with PROGRAM, NAME, OUTPUT, LABELS and
# TIMEOUT set.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
            ${PROGRAM} --gtest_list_tests
    OUTPUT_VARIABLE _out
    ERROR_VARIABLE _err
    RESULT_VARIABLE _rc
    TIMEOUT 120)
if(NOT _rc EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${_rc}):\n${_err}")
endif()

# Lines without indentation name a suite ("Suite." or "Prefix/Suite.  # TypeParam = ..."),
# indented lines its tests; a suite's cost is its number of tests.
string(REPLACE ";" "\\;" _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")
set(_text "")
set(_suite "")
set(_count 0)
macro(_ostrana_write_suite)
    if(_suite)
        string(APPEND _text
            "add_test([=[${NAME}.${_suite}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${_suite}.*]=])\n"
            "set_tests_properties([=[${NAME}.${_suite}]=] PROPERTIES LABELS [=[${LABELS}]=] "
            "TIMEOUT ${TIMEOUT} COST ${_count})\n")
    endif()
endmacro()
foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "  #.*" "" _line "${_line}")
    if(_line MATCHES "^([^ ].*)\\.$")
        _ostrana_write_suite()
        set(_suite "${CMAKE_MATCH_1}")
        set(_count 0)
    elseif(_line MATCHES "^  +[^ ]" AND _suite)
        math(EXPR _count "${_count} + 1")
    endif()
endforeach()
_ostrana_write_suite()

file(WRITE ${OUTPUT}.tmp "${_text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
