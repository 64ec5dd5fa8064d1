# The oldest-format conversion reads a file the tests' fixture writes.
add_library(OstraBenchOtkFixture STATIC
    ${CMAKE_SOURCE_DIR}/tests/fakes/repository/OtkExperimentFixture.cpp
    ${CMAKE_SOURCE_DIR}/tests/fakes/repository/OtkFileWriter.cpp
    ${CMAKE_SOURCE_DIR}/tests/fakes/device/DataSheetImageBuilder.cpp)
target_include_directories(OstraBenchOtkFixture PUBLIC ${CMAKE_SOURCE_DIR}/tests/fakes/device
    ${CMAKE_SOURCE_DIR}/tests/fakes/repository)
target_link_libraries(OstraBenchOtkFixture PUBLIC Qt5::Core)
set(ostra_BENCH_LIBS OstraBenchOtkFixture)
# The camera replies are built on the tests' fake camera driver.
set(ostra_BENCH_INCLUDES ${CMAKE_SOURCE_DIR}/tests/fakes/device ${CMAKE_SOURCE_DIR}/tests/fakes/repository
    ${CMAKE_SOURCE_DIR}/tests/fakes/application)
# The sensor-data poll runs on an engine of its own, started over real sensors
# of the tests' wired fake: a program of its own, so that no other case shares
# (or stops) that engine.
list(APPEND ostra_BENCH_EXCLUDE DataEngineTransportBench.cpp)
add_executable(ostraDataEngineBench ${CMAKE_CURRENT_SOURCE_DIR}/ostra/DataEngineTransportBench.cpp
    ${CMAKE_SOURCE_DIR}/tests/fakes/device/FakeWiredInterface.cpp)
target_include_directories(ostraDataEngineBench PRIVATE ${CMAKE_SOURCE_DIR}/tests/fakes/device
    ${CMAKE_SOURCE_DIR}/tests/fakes/application)
target_link_libraries(ostraDataEngineBench PRIVATE ostra OstranaBenchMain)
list(APPEND ostra_BENCH_INCLUDES ${CMAKE_SOURCE_DIR}/tests/common)
