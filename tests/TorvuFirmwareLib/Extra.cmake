# Fuzzers of what the firmware programmer reads back from devices.
include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

set(_dc TorvuLibs/_TorvuDeviceCommLib/CrossPlatform)
set(_base TorvuLibs/_TorvuBaseLib/CrossPlatform)

# The CC26xx ROM boot loader's responses through the client.
ostrana_add_fuzzer(CC26xxResponses
    SOURCES tests/fuzz/CC26xxResponseFuzzer.cpp
            TorvuLibs/_TorvuFirmwareLib/CrossPlatform/Programmer/CC26xxBootloader.cpp
            ${_dc}/Usb/UsbDriver.cpp
            ${_dc}/Usb/CordelFirmwareImage.cpp
            ${_dc}/Files/TorvuFirmwareFile.cpp
            ${_base}/System/ZSystemUtility.cpp
            ${_base}/System/ZModuleInstance.cpp
    DEFINITIONS QT_FORCE_ASSERTS
    SEEDS tests/fuzz/seeds/CC26xxResponses)

# The firmware record's identity requests: unique id, parts and boot state.
ostrana_add_fuzzer(FirmwareDeviceReplies
    SOURCES tests/fuzz/FirmwareDeviceReplyFuzzer.cpp
    LIBRARIES TorvuFirmwareLib TorvuInterfaceLib TorvuDeviceCommLib TorvuHWResourceLib
              TorvuDataCommonLib TorvuBaseLib
    PKG_MODULES Qt5Core Qt5Gui Qt5Xml Qt5Bluetooth Qt5Multimedia libusb-1.0 libudev geographiclib
    SEEDS tests/fuzz/seeds/FirmwareDeviceReplies)
