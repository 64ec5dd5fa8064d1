# The log tests run a small program as a child process; fuzzers of the request
# road and of the language files.
add_executable(ostraLogProbe ${CMAKE_CURRENT_LIST_DIR}/../probes/LogProbe.cpp)
target_link_libraries(ostraLogProbe PRIVATE ostra)
add_dependencies(ostraTests ostraLogProbe)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/ostraProbes/LogProbePath.h
    CONTENT "#pragma once\n#define OSTRA_LOG_PROBE \"$<TARGET_FILE:ostraLogProbe>\"\n")
target_include_directories(ostraTests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/ostraProbes)
# The crash-report tests crash this one on purpose.
add_executable(ostraCrashProbe ${CMAKE_CURRENT_LIST_DIR}/../probes/CrashProbe.cpp)
target_link_libraries(ostraCrashProbe PRIVATE ostra)
add_dependencies(ostraTests ostraCrashProbe)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/ostraProbes/CrashProbePath.h
    CONTENT "#pragma once\n#define OSTRA_CRASH_PROBE \"$<TARGET_FILE:ostraCrashProbe>\"\n")

include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

# The dispatcher reaches the data engine, so the request fuzzers link the engine's libraries.
set(_ostra_fuzz_libraries ostra OstranaPlatform TorvuExperimentFileLib TorvuExperimentControlLib TorvuCalculatorLib
    TorvuDataRepositoryLib TorvuInterfaceLib TorvuFirmwareLib TorvuDeviceCommLib TorvuHWResourceLib
    TorvuDataCommonLib TorvuBaseLib)
set(_ostra_fuzz_modules Qt5Core Qt5Gui Qt5Xml Qt5Bluetooth Qt5Multimedia libusb-1.0 libudev geographiclib minizip zlib Qt5Network)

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

ostrana_add_fuzzer(DatasheetLang
    SOURCES tests/fuzz/DatasheetLangFuzzer.cpp
    LIBRARIES ${_ostra_fuzz_libraries}
    PKG_MODULES ${_ostra_fuzz_modules}
    SEEDS tests/fuzz/seeds/DatasheetLang)

ostrana_add_fuzzer(DataEngineRequest
    SOURCES tests/fuzz/DataEngineRequestFuzzer.cpp
    LIBRARIES ${_ostra_fuzz_libraries}
    PKG_MODULES ${_ostra_fuzz_modules}
    SEEDS tests/fuzz/seeds/DataEngineRequest)

ostrana_add_fuzzer(CrashReportJson
    SOURCES tests/fuzz/CrashReportJsonFuzzer.cpp
    LIBRARIES OstranaPlatform TorvuBaseLib
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml Qt5Network
    SEEDS tests/fuzz/seeds/CrashReportJson)

# The file layer: archive bytes through unpacking, file requests in a folder
# of their own, and the page files the file manager reads.
ostrana_add_fuzzer(OstraZip
    SOURCES tests/fuzz/OstraZipFuzzer.cpp
    LIBRARIES OstranaPlatform TorvuBaseLib
    PKG_MODULES Qt5Core Qt5Gui minizip zlib
    INCLUDE_DIRS App/OstranaPlatform
    SEEDS tests/fuzz/seeds/OstraZip)

ostrana_add_fuzzer(OstraFileRequest
    SOURCES tests/fuzz/OstraFileRequestFuzzer.cpp
    LIBRARIES ${_ostra_fuzz_libraries}
    PKG_MODULES ${_ostra_fuzz_modules}
    INCLUDE_DIRS App/OstranaPlatform
    SEEDS tests/fuzz/seeds/OstraFileRequest)

ostrana_add_fuzzer(OstraPageFiles
    SOURCES tests/fuzz/OstraPageFilesFuzzer.cpp
    LIBRARIES ${_ostra_fuzz_libraries}
    PKG_MODULES ${_ostra_fuzz_modules}
    INCLUDE_DIRS App/OstranaPlatform
    SEEDS tests/fuzz/seeds/OstraPageFiles)

ostrana_add_fuzzer(ViewModelRequest
    SOURCES tests/fuzz/ViewModelRequestFuzzer.cpp
    LIBRARIES ${_ostra_fuzz_libraries}
    PKG_MODULES ${_ostra_fuzz_modules}
    SEEDS tests/fuzz/seeds/ViewModelRequest)

# The workbook's working folder: its own documents through the page
# operations, and "main.xml" read into the started engine.
ostrana_add_fuzzer(WorkbookPages
    SOURCES tests/fuzz/WorkbookPagesFuzzer.cpp
    LIBRARIES ${_ostra_fuzz_libraries}
    PKG_MODULES ${_ostra_fuzz_modules}
    INCLUDE_DIRS App/OstranaPlatform
    SEEDS tests/fuzz/seeds/WorkbookPages)

ostrana_add_fuzzer(WorkbookExperimentXml
    SOURCES tests/fuzz/WorkbookExperimentXmlFuzzer.cpp
    LIBRARIES ${_ostra_fuzz_libraries}
    PKG_MODULES ${_ostra_fuzz_modules}
    SEEDS tests/fuzz/seeds/WorkbookExperimentXml)

# Lua text through a block-program run that is stopped after 50 ms.
ostrana_add_fuzzer(LuaProgram
    SOURCES tests/fuzz/LuaProgramFuzzer.cpp
    LIBRARIES ${_ostra_fuzz_libraries}
    PKG_MODULES ${_ostra_fuzz_modules} lua5.3-c++
    SEEDS tests/fuzz/seeds/LuaProgram)

ostrana_add_fuzzer(ExperimentControlRequest
    SOURCES tests/fuzz/ExperimentControlRequestFuzzer.cpp
    LIBRARIES ${_ostra_fuzz_libraries}
    PKG_MODULES ${_ostra_fuzz_modules}
    SEEDS tests/fuzz/seeds/ExperimentControlRequest)
