# Fuzzers of the calculator: typed lines and the saved section.
include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

set(_calc_fuzz_libraries TorvuCalculatorLib TorvuDataRepositoryLib TorvuInterfaceLib TorvuDataCommonLib
    TorvuBaseLib)

ostrana_add_fuzzer(CalcLine
    SOURCES tests/fuzz/CalcLineFuzzer.cpp
            tests/fakes/repository/FakeCalculationRepository.cpp
    LIBRARIES ${_calc_fuzz_libraries}
    INCLUDE_DIRS tests/fakes/repository
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml
    SEEDS tests/fuzz/seeds/CalcLine)

ostrana_add_fuzzer(CalcSection
    SOURCES tests/fuzz/CalcSectionFuzzer.cpp
            tests/fakes/repository/FakeCalculationRepository.cpp
    LIBRARIES ${_calc_fuzz_libraries}
    INCLUDE_DIRS tests/fakes/repository
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml
    SEEDS tests/fuzz/seeds/CalcSection)
