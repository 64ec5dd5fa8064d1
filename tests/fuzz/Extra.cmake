# Fuzzers of the byte codecs. Another suite's Extra.cmake adds its own the same
# way, after include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/OstranaFuzz.cmake)

ostrana_add_fuzzer(CMemParserRead
    SOURCES tests/fuzz/CMemParserReadFuzzer.cpp
            TorvuLibs/_TorvuBaseLib/CrossPlatform/Codecs/CMemParser.cpp
    SEEDS tests/fuzz/seeds/CMemParserRead)

ostrana_add_fuzzer(Base64Decode
    SOURCES tests/fuzz/Base64DecodeFuzzer.cpp
            TorvuLibs/_TorvuBaseLib/CrossPlatform/Codecs/ZBase64Helper.cpp
    SEEDS tests/fuzz/seeds/Base64Decode)
