# Fuzzer of the binary datasheet reader.
include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

ostrana_add_fuzzer(DataSheetImage
    SOURCES tests/fuzz/DataSheetImageFuzzer.cpp
            TorvuLibs/_TorvuHWResourceLib/CrossPlatform/Datasheets/DataSheet.cpp
            TorvuLibs/_TorvuBaseLib/CrossPlatform/Codecs/CMemParser.cpp
    SEEDS tests/fuzz/seeds/DataSheetImage)

# Fuzzers of the XML datasheet reader and of the catalogue.
set(_hw_fuzz_libraries TorvuHWResourceLib TorvuDataCommonLib TorvuBaseLib)

ostrana_add_fuzzer(DatasheetXml
    SOURCES tests/fuzz/DatasheetXmlFuzzer.cpp
            tests/fakes/device/HardwareCatalogueFolder.cpp
    LIBRARIES ${_hw_fuzz_libraries}
    INCLUDE_DIRS tests/fakes/device
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml
    SEEDS tests/fuzz/seeds/DatasheetXml)

ostrana_add_fuzzer(Catalogue
    SOURCES tests/fuzz/CatalogueFuzzer.cpp
            tests/fakes/device/HardwareCatalogueFolder.cpp
    LIBRARIES ${_hw_fuzz_libraries}
    INCLUDE_DIRS tests/fakes/device
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml
    SEEDS tests/fuzz/seeds/Catalogue)
