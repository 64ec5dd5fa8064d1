# Fuzzer of the run and trial tables' section.
include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

ostrana_add_fuzzer(RunParameters
    SOURCES tests/fuzz/RunParametersFuzzer.cpp
    LIBRARIES TorvuDataRepositoryLib TorvuInterfaceLib TorvuDataCommonLib TorvuBaseLib
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml
    SEEDS tests/fuzz/seeds/RunParameters)
