#pragma once

// The one sink of a BLE device. Transports call it synchronously on their own
// thread; implementations move work to their own threads.
class IBLEDeviceEvents
{
public:
    virtual ~IBLEDeviceEvents() = default;

    virtual void OnRecvData(int charId, const void* data, int length) = 0;
    // Kept empty so that sinks' slot order stays as transports expect.
    virtual void OnReserved() {}
    // An error on one characteristic (failed read, write or send).
    virtual void OnError(int charId, int code) = 0;
    // A device-wide error.
    virtual void OnError(int code) = 0;
    virtual void OnConnected() = 0;
    // reason: 0 orderly, the transport's code otherwise, -1 when the transport failed.
    virtual void OnDisconnected(int reason) = 0;
};
