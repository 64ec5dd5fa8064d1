/*
 * Declares the callbacks by which a BLE sensor driver reports connection changes, errors, battery
 * and sensor details and measurement events to its listener.
 */
#pragma once

// Sink of a BLE sensor driver's events. Called synchronously on the
// transport's thread.
class ITorvuBLEDriverEvents
{
public:
    virtual void OnRecvBatteryInfo(int value1, int value2, bool low, bool flag0, bool flag2) = 0;
    virtual void OnRecvSensorID(int index, int sensorId) = 0;
    virtual void OnSyncDone() = 0;
    virtual void OnInterfaceConnected() = 0;
    virtual void OnInterfaceDisconnected(int reason) = 0;
    virtual void OnInterfaceRemoved() = 0;
    virtual void OnAccessoryDetected(bool present) = 0;
    virtual void OnError(int charId, int code) = 0;
    virtual void OnError(int code) = 0;
    virtual void OnBurstBegin(int channel, int size) = 0;
    virtual void OnBurstEnd(int channel) = 0;
    virtual void OnTorvucodeEvent(int evt, int code) = 0;
    virtual void OnMeltTempEvent(int evt) = 0;
    virtual void OnGMEvent(int evt) = 0;
    virtual void OnOverload() = 0;

protected:
    // Protected and not virtual: a sink cannot be deleted through this interface, so it stays
    // owned by whoever made it.
    ~ITorvuBLEDriverEvents() = default;
};
