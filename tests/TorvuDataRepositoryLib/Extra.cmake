# Fuzzer of the run and trial tables' section.
include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

ostrana_add_fuzzer(RunParameters
    SOURCES tests/fuzz/RunParametersFuzzer.cpp
    LIBRARIES TorvuDataRepositoryLib TorvuInterfaceLib TorvuDataCommonLib TorvuBaseLib
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml
    SEEDS tests/fuzz/seeds/RunParameters)

# Exported files read back by Python's csv module, gpxpy, GPSBabel and xmllint (the suite's
# own copies of these tests skip themselves).
add_test(NAME ExportReadBack
    COMMAND TorvuDataRepositoryLibTests --gtest_filter=ExportReadBack*)
set_tests_properties(ExportReadBack PROPERTIES
    ENVIRONMENT "OSTRANA_READBACK=1"
    LABELS readback
    TIMEOUT 120)
