# Fuzzer of the oldest-format record file.
include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

ostrana_add_fuzzer(RecordFile
    SOURCES tests/fuzz/RecordFileFuzzer.cpp
    LIBRARIES TorvuExperimentFileLib TorvuBaseLib
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml
    SEEDS tests/fuzz/seeds/RecordFile)
