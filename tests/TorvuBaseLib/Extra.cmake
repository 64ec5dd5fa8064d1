# The sources that use Qt Network's headers (the downloader's and the update
# manager's tests, the crash-report tests and the local HTTP server) get them
# on their own, so the other objects keep their flags.
get_target_property(_ostrana_network_includes Qt5::Network INTERFACE_INCLUDE_DIRECTORIES)
file(GLOB _ostrana_network_sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/../fakes/device/LocalHttpServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Updates/*.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../ostra/CrashReports/*.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../OstranaPlatform/CrashReports/*.cpp)
set_source_files_properties(${_ostrana_network_sources} PROPERTIES
    INCLUDE_DIRECTORIES "${_ostrana_network_includes}"
    SKIP_PRECOMPILE_HEADERS ON)

include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

ostrana_add_fuzzer(UpdateMetadata
    SOURCES tests/fuzz/UpdateMetadataFuzzer.cpp
    LIBRARIES TorvuBaseLib
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml Qt5Network
    SEEDS tests/fuzz/seeds/UpdateMetadata)
