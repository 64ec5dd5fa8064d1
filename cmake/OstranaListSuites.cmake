# Writes the ctest entries of one test program, one per suite (see
# OstranaSuites.cmake). Run as cmake -P with PROGRAM, NAME, OUTPUT, LABELS,
# GROUP and TIMEOUT set.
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
# indented lines its tests. Consecutive small suites share one process until it
# runs at least GROUP tests: each start of a sanitized program costs about a
# second of CPU. An entry is named by its suites, so ctest -R <Suite> finds it.
string(REPLACE ";" "\\;" _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")
set(_text "")
set(_suites "")
set(_count 0)
macro(_ostrana_write_entry)
    if(_suites)
        list(JOIN _suites "+" _name)
        list(TRANSFORM _suites APPEND ".*")
        list(JOIN _suites ":" _filter)
        string(APPEND _text
            "add_test([=[${NAME}.${_name}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${_filter}]=])\n"
            "set_tests_properties([=[${NAME}.${_name}]=] PROPERTIES LABELS [=[${LABELS}]=] "
            "TIMEOUT ${TIMEOUT} COST ${_count})\n")
        set(_suites "")
        set(_count 0)
    endif()
endmacro()
foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "  #.*" "" _line "${_line}")
    if(_line MATCHES "^([^ ].*)\\.$")
        if(_count GREATER_EQUAL GROUP)
            _ostrana_write_entry()
        endif()
        list(APPEND _suites "${CMAKE_MATCH_1}")
    elseif(_line MATCHES "^  +[^ ]" AND _suites)
        math(EXPR _count "${_count} + 1")
    endif()
endforeach()
_ostrana_write_entry()

file(WRITE ${OUTPUT}.tmp "${_text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
