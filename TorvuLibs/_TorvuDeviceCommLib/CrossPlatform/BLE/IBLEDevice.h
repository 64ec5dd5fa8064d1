#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <mutex>

#include "BLE/RSSIAveragingBuffer.h"

class IBLEDeviceEvents;

// One BLE peripheral, whatever carries it. Services and characteristics are
// addressed by the folded 32-bit ids of ConvertUuid. The scanner that created
// a device owns it; drivers hold plain pointers.
class IBLEDevice
{
public:
    IBLEDevice();
    virtual ~IBLEDevice();

    virtual bool Connect(int timeoutMs);
    virtual bool Disconnect();
    virtual bool IsConnected();
    virtual bool IsExpired(quint64 now);
    virtual bool EnableNotifications(int charId, bool enable);
    virtual int GetRSSI() const;
    virtual double GetDistance() const;
    virtual void SetRSSI(int rssi, int txPower);
    virtual RSSIBufferStats GetRSSIBufferStats() const;
    virtual void ClearRSSIBuffer();
    virtual bool SendData(int charId, const void* data, int length, bool withResponse);
    // Synchronous read; no transport supports it.
    virtual bool RecvData(int charId, void* buffer, int size, int& received);
    // Asks for the characteristic's value, which arrives later through OnRecvData.
    virtual bool RecvData(int charId, int parameter);
    virtual void OnError(int code);

    void SetEventHandler(IBLEDeviceEvents* sink) { mEventHandler = sink; }
    // Detaches the handler and waits until no callback to it is still running, so that it may be deleted.
    void DetachEventHandler()
    {
        mEventHandler = nullptr;
        std::lock_guard<std::recursive_mutex> lock(mDispatchMutex);
    }
    // Gives a callback to the handler, if there is one; a detach waits for it to return.
    template <class Call>
    void Dispatch(Call&& call)
    {
        std::lock_guard<std::recursive_mutex> lock(mDispatchMutex);
        if (IBLEDeviceEvents* sink = mEventHandler.load())
            call(sink);
    }

    // True when the advertised name belongs to a supported device.
    static bool ProcessName(const QString& advertised, QString& name, int& interfaceType,
                            int& subType, bool& hasLoggedData, bool& flagB);
    // Folds a UUID, most significant byte first, into a 32-bit id.
    static qint32 ConvertUuid(const unsigned char* bytes, int length);
    // The value of one status character of an advertised name; -1 when not in the code.
    static int StatusCharValue(QChar c);

    static quint64 Now();

    QString mName;
    qint32 mInterfaceType = 0;
    qint32 mInterfaceSubType = 0;
    RSSIAveragingBuffer mRSSIBuffer;
    quint64 mLastSeen = 0;
    quint64 mExpiryTimeout = 2000;
    std::atomic<IBLEDeviceEvents*> mEventHandler{nullptr};
    std::recursive_mutex mDispatchMutex;
    bool mReady = false;
    bool mConnected = false;
    bool mInUse = false;
    bool mHasLoggedData = false;
    bool mStatusFlagB = false;
};
