# Fuzzer of the binary datasheet reader.
include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

ostrana_add_fuzzer(DataSheetImage
    SOURCES tests/fuzz/DataSheetImageFuzzer.cpp
            TorvuLibs/_TorvuHWResourceLib/CrossPlatform/Datasheets/DataSheet.cpp
            TorvuLibs/_TorvuBaseLib/CrossPlatform/Codecs/CMemParser.cpp
    SEEDS tests/fuzz/seeds/DataSheetImage)
