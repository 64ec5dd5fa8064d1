# Fuzzer of the datasheet equations: parse, build, one evaluation.
include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

ostrana_add_fuzzer(Equation
    SOURCES tests/fuzz/EquationFuzzer.cpp
    LIBRARIES ${OSTRANA_FUZZ_DEVICE_LIBRARIES}
    PKG_MODULES ${OSTRANA_FUZZ_DEVICE_MODULES}
    SEEDS tests/fuzz/seeds/Equation)

# Fuzzer of the device-script assembler.
ostrana_add_fuzzer(TorvucodeAssembler
    SOURCES tests/fuzz/TorvucodeAssemblerFuzzer.cpp
            TorvuLibs/_TorvuInterfaceLib/CrossPlatform/Torvucode/TorvucodeAssembler.cpp
    LIBRARIES TorvuBaseLib
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml Qt5Network
    SEEDS tests/fuzz/seeds/TorvucodeAssembler)
