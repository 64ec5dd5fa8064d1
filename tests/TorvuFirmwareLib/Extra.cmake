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
    LIBRARIES ${OSTRANA_FUZZ_DEVICE_LIBRARIES}
    PKG_MODULES ${OSTRANA_FUZZ_DEVICE_MODULES}
    SEEDS tests/fuzz/seeds/FirmwareDeviceReplies)

# STAPL program text through the player onto a fake link's test access port.
ostrana_add_fuzzer(StaplPrograms
    SOURCES tests/fuzz/StaplProgramFuzzer.cpp
            tests/fakes/device/Firmware/FakeTrelisUsbDevice.cpp
            tests/fakes/device/Firmware/FakeJtagTap.cpp
            tests/fakes/device/Usb/FakeUsbDriver.cpp
    LIBRARIES ${OSTRANA_FUZZ_DEVICE_LIBRARIES}
    PKG_MODULES ${OSTRANA_FUZZ_DEVICE_MODULES}
    INCLUDE_DIRS tests/fakes/device
    SEEDS tests/fuzz/seeds/StaplPrograms)

# BCSP bytes and iWRAP reply text from a link's Bluetooth module.
ostrana_add_fuzzer(BluetoothModuleReplies
    SOURCES tests/fuzz/BluetoothModuleReplyFuzzer.cpp
    LIBRARIES ${OSTRANA_FUZZ_DEVICE_LIBRARIES}
    PKG_MODULES ${OSTRANA_FUZZ_DEVICE_MODULES}
    SEEDS tests/fuzz/seeds/BluetoothModuleReplies)

# A wired sensor's SPI boot loader replies through the PIC update.
ostrana_add_fuzzer(SpiSensorReplies
    SOURCES tests/fuzz/SpiSensorReplyFuzzer.cpp
    LIBRARIES ${OSTRANA_FUZZ_DEVICE_LIBRARIES}
    PKG_MODULES ${OSTRANA_FUZZ_DEVICE_MODULES}
    SEEDS tests/fuzz/seeds/SpiSensorReplies)

# The probe, accessory and AS7262 routines behind a sensor that plays back the input.
ostrana_add_fuzzer(SensorAccessoryReplies
    SOURCES tests/fuzz/SensorAccessoryReplyFuzzer.cpp
    LIBRARIES ${OSTRANA_FUZZ_DEVICE_LIBRARIES}
    PKG_MODULES ${OSTRANA_FUZZ_DEVICE_MODULES}
    SEEDS tests/fuzz/seeds/SensorAccessoryReplies)
