# Fuzzers of what devices send: BLE sample streams and replies, the dongle's
# messages, the Tethra adapter's packets, the USB drivers' replies and the
# balance's text lines; and of the firmware files the drivers load.
include(${CMAKE_CURRENT_LIST_DIR}/../fuzz/OstranaFuzz.cmake)

set(_dc TorvuLibs/_TorvuDeviceCommLib/CrossPlatform)
set(_base TorvuLibs/_TorvuBaseLib/CrossPlatform)

ostrana_add_fuzzer(TorvuBLEStream
    SOURCES tests/fuzz/TorvuBLEStreamFuzzer.cpp
            ${_dc}/TorvuBLE/TorvuBLESensorInfo.cpp
            ${_dc}/TorvuBLE/TorvuBLEProtocol.cpp
            ${_base}/Codecs/CRC16.cpp
    DEFINITIONS QT_FORCE_ASSERTS
    SEEDS tests/fuzz/seeds/TorvuBLEStream)

ostrana_add_fuzzer(BGAPIFrames
    SOURCES tests/fuzz/BGAPIFrameFuzzer.cpp
            ${_dc}/BLED/BGAPI.cpp
            ${_dc}/BLE/IBLEDevice.cpp
            ${_dc}/BLE/RSSIAveragingBuffer.cpp
            ${_base}/System/ZSystemUtility.cpp
    DEFINITIONS QT_FORCE_ASSERTS
    SEEDS tests/fuzz/seeds/BGAPIFrames)

ostrana_add_fuzzer(TethraPackets
    SOURCES tests/fuzz/TethraPacketFuzzer.cpp
            ${_dc}/Tethra/TethraProtocol.cpp
    DEFINITIONS QT_FORCE_ASSERTS
    SEEDS tests/fuzz/seeds/TethraPackets)

ostrana_add_fuzzer(UsbDeviceReplies
    SOURCES tests/fuzz/UsbDeviceReplyFuzzer.cpp
            ${_dc}/Spectrometer/OODriver.cpp
            ${_dc}/Spectrometer/OOProtocol.cpp
            ${_dc}/Quenta/QuentaDriver.cpp
            ${_dc}/Quenta/QuentaProtocol.cpp
            ${_dc}/Kiral/KiralDriver.cpp
            ${_dc}/Kiral/KiralUSBDriver.cpp
            ${_dc}/Kiral/KiralProtocol.cpp
            ${_dc}/Usb/UsbDriver.cpp
            ${_dc}/Usb/CordelFirmwareImage.cpp
            ${_dc}/Files/TorvuFirmwareFile.cpp
            ${_base}/Containers/CQueue.cpp
            ${_base}/System/ZSystemUtility.cpp
            ${_base}/System/ZModuleInstance.cpp
            ${_base}/Threads/ZWaitCondition.cpp
    DEFINITIONS QT_FORCE_ASSERTS
    SEEDS tests/fuzz/seeds/UsbDeviceReplies)

# The whole driver: notifications and command answers from a playback sensor.
ostrana_add_fuzzer(TorvuBLEDriverReplies
    SOURCES tests/fuzz/TorvuBLEDriverFuzzer.cpp
    LIBRARIES TorvuDeviceCommLib TorvuBaseLib
    PKG_MODULES Qt5Core Qt5Bluetooth libudev
    DEFINITIONS QT_FORCE_ASSERTS
    SEEDS tests/fuzz/seeds/TorvuBLEDriverReplies)

# The balance's text replies through the driver's line assembler.
ostrana_add_fuzzer(BalanceReplies
    SOURCES tests/fuzz/BalanceReplyFuzzer.cpp
    LIBRARIES TorvuDeviceCommLib TorvuBaseLib
    PKG_MODULES Qt5Core Qt5Bluetooth libudev
    DEFINITIONS QT_FORCE_ASSERTS
    SEEDS tests/fuzz/seeds/BalanceReplies)

# The firmware file reader: Intel HEX, S-record and bootloader text images.
ostrana_add_fuzzer(FirmwareFile
    SOURCES tests/fuzz/FirmwareFileFuzzer.cpp
            ${_dc}/Files/TorvuFirmwareFile.cpp
    SEEDS tests/fuzz/seeds/FirmwareFile)
