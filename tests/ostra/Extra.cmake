# The log tests run a small program as a child process; fuzzers of the request
# road and of the language files.
add_executable(ostraLogProbe ${CMAKE_CURRENT_LIST_DIR}/../probes/LogProbe.cpp)
target_link_libraries(ostraLogProbe PRIVATE ostra)
add_dependencies(ostraTests ostraLogProbe)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/ostraProbes/LogProbePath.h
    CONTENT "#pragma once\n#define OSTRA_LOG_PROBE \"$<TARGET_FILE:ostraLogProbe>\"\n")
target_include_directories(ostraTests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/ostraProbes)

include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

# The dispatcher reaches the data engine, so the request fuzzers link the engine's libraries.
set(_ostra_fuzz_libraries ostra OstranaPlatform TorvuExperimentControlLib TorvuCalculatorLib
    TorvuDataRepositoryLib TorvuInterfaceLib TorvuFirmwareLib TorvuDeviceCommLib TorvuHWResourceLib
    TorvuDataCommonLib TorvuBaseLib)
set(_ostra_fuzz_modules Qt5Core Qt5Gui Qt5Xml Qt5Bluetooth Qt5Multimedia libusb-1.0 libudev geographiclib)

ostrana_add_fuzzer(OstraRequest
    SOURCES tests/fuzz/OstraRequestFuzzer.cpp
    LIBRARIES ${_ostra_fuzz_libraries}
    PKG_MODULES ${_ostra_fuzz_modules}
    SEEDS tests/fuzz/seeds/OstraRequest)

ostrana_add_fuzzer(OstraLocale
    SOURCES tests/fuzz/OstraLocaleFuzzer.cpp
    LIBRARIES ${_ostra_fuzz_libraries}
    PKG_MODULES ${_ostra_fuzz_modules}
    SEEDS tests/fuzz/seeds/OstraLocale)

ostrana_add_fuzzer(DataEngineRequest
    SOURCES tests/fuzz/DataEngineRequestFuzzer.cpp
    LIBRARIES ${_ostra_fuzz_libraries}
    PKG_MODULES ${_ostra_fuzz_modules}
    SEEDS tests/fuzz/seeds/DataEngineRequest)

ostrana_add_fuzzer(ViewModelRequest
    SOURCES tests/fuzz/ViewModelRequestFuzzer.cpp
    LIBRARIES ${_ostra_fuzz_libraries}
    PKG_MODULES ${_ostra_fuzz_modules}
    SEEDS tests/fuzz/seeds/ViewModelRequest)
