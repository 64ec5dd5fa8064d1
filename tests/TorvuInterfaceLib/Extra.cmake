# Fuzzer of the datasheet equations: parse, build, one evaluation.
include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

ostrana_add_fuzzer(Equation
    SOURCES tests/fuzz/EquationFuzzer.cpp
    LIBRARIES TorvuInterfaceLib TorvuHWResourceLib TorvuDataCommonLib TorvuBaseLib
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml
    SEEDS tests/fuzz/seeds/Equation)
