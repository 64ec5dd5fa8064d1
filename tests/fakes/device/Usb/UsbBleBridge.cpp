/*
 * Translates between bulk packets and characteristic calls. A packet starts with two bytes, high
 * first, that carry the low 15 bits of the characteristic id; the top bit asks for a read.
 */
#include "UsbBleBridge.h"

#include "FakeUsbDriver.h"

#include "BLE/IBLEDevice.h"

UsbBleBridge::UsbBleBridge(FakeUsbDriver& usb, IBLEDevice& peripheral) : mUsb(usb), mPeripheral(peripheral)
{
    mPeripheral.SetEventHandler(this);
    mPeripheral.Connect(1000);
    mUsb.SetWriteHandler([this](int endpoint, const QByteArray& bytes) { OnBulkWrite(endpoint, bytes); });
}

UsbBleBridge::~UsbBleBridge()
{
    // The write handler captures this, so it must be gone before the bridge is.
    mUsb.SetWriteHandler(nullptr);
    mPeripheral.SetEventHandler(nullptr);
}

void UsbBleBridge::OnBulkWrite(int endpoint, const QByteArray& bytes)
{
    if (endpoint != 0x03 || bytes.size() < 2)
        return;
    const auto high = static_cast<unsigned char>(bytes[0]);
    const auto low = static_cast<unsigned char>(bytes[1]);
    // 01 02 AA writes AA to 0x4A000102, while 81 02 05 asks for a read there with length 5.
    const int charId = 0x4A000000 | ((high & 0x7F) << 8) | low;
    if (high & 0x80) {
        mPeripheral.RecvData(charId, bytes.size() > 2 ? static_cast<unsigned char>(bytes[2]) : 0);
        return;
    }
    mPeripheral.SendData(charId, bytes.constData() + 2, bytes.size() - 2, false);
}

void UsbBleBridge::OnRecvData(int charId, const void* data, int length)
{
    // The id's upper half is dropped: 0x4A000102 becomes 01 02.
    QByteArray packet;
    packet.append(static_cast<char>((charId >> 8) & 0xFF));
    packet.append(static_cast<char>(charId & 0xFF));
    packet.append(static_cast<const char*>(data), length);
    mUsb.QueueBulkIn(0x82, packet);
}

void UsbBleBridge::OnError(int, int) {}
void UsbBleBridge::OnError(int) {}
void UsbBleBridge::OnConnected() {}
void UsbBleBridge::OnDisconnected(int) {}
