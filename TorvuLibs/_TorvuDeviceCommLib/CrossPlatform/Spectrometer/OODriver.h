#pragma once

#include "Spectrometer/OOProtocol.h"

#include "Threads/ZMutex.h"
#include <QString>
#include <QVector>

class UsbDriver;

// The supported USB spectrometers: the other maker's models take one-byte
// commands on bulk endpoints, the maker's own model the same commands as
// vendor requests. No thread of its own: the spectrometer interface reads
// spectra on its thread while other calls come from the data-engine thread,
// and every exchange holds the lock.
class OODriver
{
public:
    OODriver() = default;

    OODriver(const OODriver&) = delete;
    OODriver& operator=(const OODriver&) = delete;

    // Attaches, takes the model's settings, reads the status and initialises
    // the spectrometer. A product id the driver does not know detaches.
    bool SetUsbDriver(UsbDriver* driver);
    UsbDriver* GetUsbDriver();

    QString GetModelName();
    int GetPixelCount();
    double GetMinWavelength();
    double GetMaxWavelength();
    bool IsHighSpeed();
    bool IsVendorMode();
    bool IsTethra();

    bool Initialize();
    bool SetIntegrationTime(int microseconds);
    bool SetLampState(int lamp, bool on);
    bool GetInfo(int slot, QString& text);
    QString GetSerialNumber();
    bool ReadSpectrum(QVector<double>& pixels);
    bool SetTriggerMode(int mode);
    bool GetStatus(OOStatus& status);

    // The maker's model only.
    bool SetInfo(const void* data, int length);
    bool GetInfo(void* buffer, int length, int* got);
    bool SetAdcGain(int gain);
    bool SetAdcOffset(int offset);
    int GetAdcOffset();
    bool SetLampIntensity(int lamp, int intensity);
    int GetLampIntensity(int lamp);
    bool SetStoredAdcOffset(int offset);
    int GetStoredAdcOffset();
    bool SetStoredLampIntensity(int lamp, int intensity);
    int GetStoredLampIntensity(int lamp);
    bool StartSampling();
    bool StopSampling();
    bool SetVUsbSwitchFET(int on);

private:
    bool WriteCommand(const QByteArray& command);
    bool ReadReply(void* buffer, int length, int* got);
    bool VendorOut(int request, int value, int index, const void* data = nullptr, int length = 0);
    bool VendorIn(int request, int value, int index, void* data, int length, int* got = nullptr);
    int ReadVendorValue(int request, int index, int size);
    bool CanVendor() const { return mUsbDriver && mVendorMode; }
    void ClearModel();

    UsbDriver* mUsbDriver = nullptr;
    ZRecursiveMutex mLock;
    QString mModelName;
    bool mHighSpeed = false;
    int mReplyIn = 0;
    int mCommandOut = 0;
    int mDataIn = 0;
    int mSecondDataIn = 0;
    int mPixelCount = 0;
    bool mVendorMode = false;
    bool mTethra = false;
    double mMinWavelength = 0.0;
    double mMaxWavelength = 0.0;
    int mProductID = 0;
};
