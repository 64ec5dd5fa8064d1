# The log tests run a small program as a child process; fuzzers of the request
# road and of the language files.
add_executable(ostraLogProbe ${CMAKE_CURRENT_LIST_DIR}/../probes/LogProbe.cpp)
target_link_libraries(ostraLogProbe PRIVATE ostra)
add_dependencies(ostraTests ostraLogProbe)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/ostraProbes/LogProbePath.h
    CONTENT "#pragma once\n#define OSTRA_LOG_PROBE \"$<TARGET_FILE:ostraLogProbe>\"\n")
target_include_directories(ostraTests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/ostraProbes)

include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

ostrana_add_fuzzer(OstraRequest
    SOURCES tests/fuzz/OstraRequestFuzzer.cpp
    LIBRARIES ostra OstranaPlatform TorvuBaseLib TorvuHWResourceLib TorvuDataCommonLib TorvuExperimentFileLib
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml
    SEEDS tests/fuzz/seeds/OstraRequest)

ostrana_add_fuzzer(OstraLocale
    SOURCES tests/fuzz/OstraLocaleFuzzer.cpp
    LIBRARIES ostra OstranaPlatform TorvuBaseLib
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml
    SEEDS tests/fuzz/seeds/OstraLocale)
