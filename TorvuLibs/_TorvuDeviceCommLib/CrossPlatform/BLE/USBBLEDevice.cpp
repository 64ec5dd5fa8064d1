/*
 * Carries characteristic traffic over USB bulk transfers so that a plugged-in sensor can be used
 * like a BLE device. Writes and read requests go out on the caller's thread, while a read thread
 * takes incoming packets, rebuilds the characteristic id and dispatches the value to the event
 * handler. A read request therefore returns before its answer arrives. Attaching a driver starts
 * the thread; detaching stops it and waits for it, with the stop flag and the driver pointer
 * shared between both sides.
 */
#include "BLE/USBBLEDevice.h"

#include "BLE/IBLEDeviceEvents.h"
#include "Usb/UsbDriver.h"

#include <algorithm>
#include <cstring>

namespace {

// Tells the sensor to end the pending bulk read of the read thread.
constexpr int kReqExtended = 251;
constexpr int kEndReadIndex = 0x3300;

} // namespace

USBBLEDevice::USBBLEDevice() = default;

USBBLEDevice::~USBBLEDevice()
{
    // Ends the read thread while the members it uses still exist.
    SetUsbDriver(nullptr);
}

void USBBLEDevice::SetUsbDriver(UsbDriver* driver)
{
    // The flag is set before the request that ends the pending read, so that run() takes the
    // failed read for a detach and reports no error. Only after the wait is the driver pointer
    // cleared.
    mStop = true;
    if (UsbDriver* old = mUsbDriver.load())
        old->VendorRequestOut(kReqExtended, 0, kEndReadIndex, nullptr, 0);
    wait();
    mUsbDriver = nullptr;
    if (!driver)
        return;
    // Flag and pointer are both set before the thread starts, since run() leaves at once if it
    // finds the stop flag set or no driver.
    mStop = false;
    mUsbDriver = driver;
    mInterfaceType = driver->GetProductID();
    driver->ClearEpStall(kInEndpoint);
    driver->ClearEpStall(kOutEndpoint);
    start(QThread::InheritPriority);
}

bool USBBLEDevice::Connect(int) { return true; }
bool USBBLEDevice::Disconnect() { return true; }
bool USBBLEDevice::IsConnected() { return mUsbDriver.load() != nullptr; }
bool USBBLEDevice::EnableNotifications(int, bool) { return true; }

int USBBLEDevice::BuildWritePacket(int charId, const void* data, int length, unsigned char packet[kPacketSize])
{
    // Null data or a negative length gives an empty payload, and anything above 62 bytes is cut: a
    // length of 100 makes a full packet of 64.
    const int payload = data ? std::max(0, std::min(length, kMaxPayload)) : 0;
    packet[0] = static_cast<unsigned char>((charId >> 8) & 0xFF);
    packet[1] = static_cast<unsigned char>(charId & 0xFF);
    if (payload > 0)
        std::memcpy(packet + 2, data, static_cast<size_t>(payload));
    return payload + 2;
}

void USBBLEDevice::BuildReadRequest(int charId, int parameter, unsigned char packet[3])
{
    // The top bit marks a read request. Id 0x4A000102 is sent as 81 02 here, but as 01 02 in a
    // write packet.
    packet[0] = static_cast<unsigned char>(((charId >> 8) & 0xFF) | 0x80);
    packet[1] = static_cast<unsigned char>(charId & 0xFF);
    packet[2] = static_cast<unsigned char>(parameter & 0xFF);
}

bool USBBLEDevice::SendData(int charId, const void* data, int length, bool)
{
    UsbDriver* driver = mUsbDriver.load();
    if (!driver)
        return false;
    unsigned char packet[kPacketSize];
    const int size = BuildWritePacket(charId, data, length, packet);
    int written = 0;
    if (!driver->BulkWriteRequest(kOutEndpoint, packet, size, &written)) {
        if (IBLEDeviceEvents* sink = mEventHandler.load())
            sink->OnError(charId, -1);
        return false;
    }
    return true;
}

// Offered with USBBLEDevice's interface; only the tests ask for it.
bool USBBLEDevice::RecvData(int, void*, int, int&)
{
    return false;
}

bool USBBLEDevice::RecvData(int charId, int parameter)
{
    UsbDriver* driver = mUsbDriver.load();
    if (!driver)
        return false;
    unsigned char packet[3];
    BuildReadRequest(charId, parameter, packet);
    int written = 0;
    if (!driver->BulkWriteRequest(kOutEndpoint, packet, 3, &written)) {
        if (IBLEDeviceEvents* sink = mEventHandler.load())
            sink->OnError(charId, -1);
        return false;
    }
    return true;
}

void USBBLEDevice::run()
{
    unsigned char packet[kPacketSize];
    while (!mStop) {
        UsbDriver* driver = mUsbDriver.load();
        if (!driver)
            break;
        int received = 0;
        if (!driver->BulkReadRequest(kInEndpoint, packet, kPacketSize, &received)) {
            // A read ended by a detach is not a device error.
            if (!mStop)
                Dispatch([](IBLEDeviceEvents* sink) { sink->OnError(-1); });
            return;
        }
        received = std::min(received, kPacketSize);
        // Without two id bytes there is no characteristic to report, and the payload length below
        // would become negative.
        if (received < 2)
            continue;
        if (mStop)
            break;
        // The upper id bytes are not transmitted, so the fixed family is put back: 01 02 becomes
        // 0x4A000102.
        const int charId = kCharacteristicFamily | (packet[0] << 8) | packet[1];
        Dispatch([charId, &packet, received](IBLEDeviceEvents* sink) {
            sink->OnRecvData(charId, packet + 2, received - 2);
        });
    }
}
