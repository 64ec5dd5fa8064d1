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
# The crash layer of the test programs looks for the handler program in
# ../Resources of their own folder.
add_dependencies(ostraTests OstranaCrashHandler)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/../Resources)
file(CREATE_LINK ${PROJECT_BINARY_DIR}/App/Resources/crashpad_handler
    ${CMAKE_CURRENT_BINARY_DIR}/../Resources/crashpad_handler SYMBOLIC)

# The workbook tests save and open workbooks in fresh processes of this one.
add_executable(ostraWorkbookProbe ${CMAKE_CURRENT_LIST_DIR}/../probes/WorkbookProbe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../fakes/device/FakeHardware.cpp)
target_include_directories(ostraWorkbookProbe PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../fakes/device
    ${CMAKE_CURRENT_LIST_DIR}/../fakes/application)
target_link_libraries(ostraWorkbookProbe PRIVATE ostra)
add_dependencies(ostraTests ostraWorkbookProbe)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/ostraProbes/WorkbookProbePath.h
    CONTENT "#pragma once\n#define OSTRA_WORKBOOK_PROBE \"$<TARGET_FILE:ostraWorkbookProbe>\"\n")

include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

# The dispatcher reaches the data engine, so the request fuzzers link the engine's libraries.
set(_ostra_fuzz_libraries ostra OstranaPlatform TorvuExperimentFileLib TorvuExperimentControlLib TorvuCalculatorLib
    TorvuDataRepositoryLib TorvuInterfaceLib TorvuFirmwareLib TorvuDeviceCommLib TorvuHWResourceLib
    TorvuDataCommonLib TorvuBaseLib)
# cminpack: the curve fit's solver, which the engine's archives need as the build's libraries do.
set(_ostra_fuzz_modules Qt5Core Qt5Gui Qt5Xml Qt5Bluetooth Qt5Multimedia libusb-1.0 libudev geographiclib minizip zlib Qt5Network
    libxcrypt lua5.3-c++ cminpack)

# In a build whose libraries carry the coverage hooks, the engine fuzzers share
# the engine as one shared library: linked into each of them, it made every
# fuzzer some 200 MB and took most of the build's link time.
set(_ostra_fuzz_engine ${_ostra_fuzz_libraries})
if(OSTRANA_FUZZ AND OSTRANA_FUZZ_LINKS_BUILD_LIBRARIES)
    add_library(ostraFuzzEngine SHARED ${CMAKE_CURRENT_LIST_DIR}/../fuzz/FuzzEngineLibrary.cpp)
    # Every object of the archives; naming them once more after brings in what
    # they link and orders the build.
    set(_ostra_fuzz_whole "")
    foreach(_lib IN LISTS _ostra_fuzz_libraries)
        list(APPEND _ostra_fuzz_whole $<TARGET_FILE:${_lib}>)
    endforeach()
    target_link_options(ostraFuzzEngine PRIVATE -Wl,--whole-archive ${_ostra_fuzz_whole} -Wl,--no-whole-archive)
    target_link_libraries(ostraFuzzEngine PRIVATE ${_ostra_fuzz_libraries})
    foreach(_lib IN LISTS _ostra_fuzz_libraries)
        target_include_directories(ostraFuzzEngine INTERFACE $<TARGET_PROPERTY:${_lib},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(ostraFuzzEngine INTERFACE $<TARGET_PROPERTY:${_lib},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
    set(_ostra_fuzz_engine ostraFuzzEngine)
endif()

# ostra_add_engine_fuzzer(NAME [PKG_MODULES <more modules>...] [INCLUDE_DIRS ...] [SOURCES <more sources>...]
#                         [ARGS <more libFuzzer options>...]):
# tests/fuzz/<NAME>Fuzzer.cpp over tests/fuzz/seeds/<NAME>, linked with the whole engine, with the shared
# test fakes' headers (and those of their sources it names).
function(ostra_add_engine_fuzzer name)
    cmake_parse_arguments(ARG "" "" "PKG_MODULES;INCLUDE_DIRS;SOURCES;ARGS" ${ARGN})
    ostrana_add_fuzzer(${name}
        SOURCES tests/fuzz/${name}Fuzzer.cpp ${ARG_SOURCES}
        LIBRARIES ${_ostra_fuzz_engine}
        PKG_MODULES ${_ostra_fuzz_modules} ${ARG_PKG_MODULES}
        INCLUDE_DIRS tests/fakes/device tests/fakes/repository tests/fakes/application ${ARG_INCLUDE_DIRS}
        SEEDS tests/fuzz/seeds/${name}
        ARGS ${ARG_ARGS})
endfunction()

ostra_add_engine_fuzzer(OstraRequest)
ostra_add_engine_fuzzer(OstraLocale)
ostra_add_engine_fuzzer(DatasheetLang)
ostra_add_engine_fuzzer(DataEngineRequest)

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

ostra_add_engine_fuzzer(OstraFileRequest INCLUDE_DIRS App/OstranaPlatform)
ostra_add_engine_fuzzer(OstraPageFiles INCLUDE_DIRS App/OstranaPlatform)
ostra_add_engine_fuzzer(ViewModelRequest)
# The oscilloscope, the table and the multi-meter: their requests and their elements.
ostra_add_engine_fuzzer(DisplayViewModel)
# The graph's request functions 0 to 45 on a graph that shows two runs.
ostra_add_engine_fuzzer(GraphRequest)

# The workbook's working folder: its own documents through the page
# operations, and "main.xml" read into the started engine.
ostra_add_engine_fuzzer(WorkbookPages INCLUDE_DIRS App/OstranaPlatform)
ostra_add_engine_fuzzer(WorkbookExperimentXml)
# Requests to the workbook handler, their paths kept in a folder of the
# fuzzer's own, and workbook files through "open".
ostra_add_engine_fuzzer(WorkbookRequest INCLUDE_DIRS App/OstranaPlatform)
# Each of its inputs reaches some twenty thousand features: the entropic
# schedule's bookkeeping of them would take longer than the input itself.
ostra_add_engine_fuzzer(WorkbookFile INCLUDE_DIRS App/OstranaPlatform ARGS -entropic=0)
# Oldest-format files converted by the workbook manager into a folder of their own.
ostra_add_engine_fuzzer(OtkConversion
    SOURCES tests/fakes/repository/OtkExperimentFixture.cpp tests/fakes/repository/OtkFileWriter.cpp
            tests/fakes/device/DataSheetImageBuilder.cpp)

# Lua text through a block-program run that is stopped after 50 ms.
ostra_add_engine_fuzzer(LuaProgram PKG_MODULES lua5.3-c++)
# Block-program files imported over a fake hardware manager, with the fix-ups.
ostra_add_engine_fuzzer(BlockProgramFile SOURCES tests/fakes/device/FakeHardware.cpp)
# The block-coding view model: its requests over fake hardware, its workbook section, the add-in catalogue.
ostra_add_engine_fuzzer(SenseAndControlRequest SOURCES tests/fakes/device/FakeHardware.cpp)
ostra_add_engine_fuzzer(SenseAndControlWorkbook)
ostra_add_engine_fuzzer(CodeAddInCatalogue SOURCES tests/fakes/device/FakeHardware.cpp)
ostra_add_engine_fuzzer(ExperimentControlRequest)
# Requests and experiment-XML states of the cart's accessories, with two wired carts.
ostra_add_engine_fuzzer(CartAccessory SOURCES tests/fakes/device/FakeWiredInterface.cpp)

# The pooled signal-generator, firmware-updater and user handlers, and the
# user list's file through loading and login.
ostra_add_engine_fuzzer(PooledHandlerRequest)
# File transfers against the local HTTP server, the web-server settings, and
# the software-update view model's parameters.
ostra_add_engine_fuzzer(PeripheralRequest INCLUDE_DIRS App/OstranaPlatform SOURCES tests/fakes/device/LocalHttpServer.cpp)
ostra_add_engine_fuzzer(UserListFile)

# "CameraHandler" request text on the fake camera driver.
ostra_add_engine_fuzzer(CameraRequest)

# Oldest-format files published as experiment JSON and run data files.
ostra_add_engine_fuzzer(OtkPublish)
# Zipped-format workbook folders: experiment JSON and run files through the conversion.
ostra_add_engine_fuzzer(Otk2Conversion)
# Zipped-format tables of contents and page documents through the workspace step.
ostra_add_engine_fuzzer(Otk2Pages SOURCES tests/fakes/application/ZippedWorkbookWriter.cpp)
# Oldest-format files opened and previewed by the file handler, and their
# pages through the direct converter's extraction.
ostra_add_engine_fuzzer(OtkOpen)
ostra_add_engine_fuzzer(OtkPages)

# The quick-start catalogue's bytes and sensor-summary requests.
ostra_add_engine_fuzzer(SensorLists)

# "SensorHandler" request text on the started engine, with sensors on wired fakes.
ostra_add_engine_fuzzer(SensorRequest SOURCES tests/fakes/device/FakeWiredInterface.cpp)

# The sensor tool and the snapshot viewer: their requests, their elements and melt profiles.
ostra_add_engine_fuzzer(SnapshotTools)

# The request replay runs in a process of its own, so that every handler's
# singleton starts fresh; its requests and recording are under Replay/.
add_executable(ostraReplayTests ${CMAKE_CURRENT_LIST_DIR}/../replay/RequestReplayTest.cpp)
target_include_directories(ostraReplayTests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_BINARY_DIR}/ostraPaths)
target_link_libraries(ostraReplayTests PRIVATE ostra OstranaTestMain OstranaApplicationFakes)
if(OSTRANA_HAVE_NO_PIE)
    set_target_properties(ostraReplayTests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_link_options(ostraReplayTests PRIVATE -no-pie)
endif()
ostrana_add_test_suites(ostraReplayTests LABELS ostra replay)

# Every method of every handler's table answered once, in a process of its own as well.
add_executable(ostraEveryMethodTests ${CMAKE_CURRENT_LIST_DIR}/../replay/EveryMethodAnswersOnceTest.cpp)
target_include_directories(ostraEveryMethodTests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_BINARY_DIR}/ostraPaths)
target_link_libraries(ostraEveryMethodTests PRIVATE ostra OstranaTestMain OstranaApplicationFakes)
if(OSTRANA_HAVE_NO_PIE)
    set_target_properties(ostraEveryMethodTests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_link_options(ostraEveryMethodTests PRIVATE -no-pie)
endif()
ostrana_add_test_suites(ostraEveryMethodTests LABELS ostra replay)
