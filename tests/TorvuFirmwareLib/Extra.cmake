# Fuzzer of the firmware file readers.
include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

ostrana_add_fuzzer(FirmwareFile
    SOURCES tests/fuzz/FirmwareFileFuzzer.cpp
            TorvuLibs/_TorvuDeviceCommLib/CrossPlatform/Files/TorvuFirmwareFile.cpp
    SEEDS tests/fuzz/seeds/FirmwareFile)
