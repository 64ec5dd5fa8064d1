#pragma once

#include <QString>

class ISerialPort;

// The older Kessa interface on a serial line (a plain port or the maker's
// USB-to-serial adapter). It starts in ROM; Connect loads a small patch that
// sets the line speed and then the RAM firmware from the firmware folder.
// No lock and no thread: every call comes from the data-engine thread.
class KessaDriver
{
public:
    KessaDriver() = default;

    void SetSerialPort(ISerialPort* port) { mPort = port; }

    bool Connect();
    bool Identify(bool* isRam, bool* isOtherVersion);
    bool Download(int address, const void* data, int length);
    bool Execute();
    bool WriteData(int byte);
    bool WriteData(const void* data, int length);
    bool ReadData(void* buffer, int size, int* got, int timeoutMs);
    bool StartSampling();
    bool StopSampling();
    bool DoOneShotSample();
    bool SetSamplePeriods(int first, int second, int count, bool flag);
    bool SetInputSelect(int channel, int selection);
    bool SetTrigger(int channel, bool edge, int level);
    bool SetRMSResolution(int resolution);

    // The RAM firmware and the patch program in the firmware folder.
    static QString GetFirmwareFilePath();
    static QString GetPatchFilePath();

    static const char* const kFirmwareFileName;
    static const char* const kPatchFileName;

private:
    bool IsUsbToSerialAdapter() const;
    bool SetSpeed(int baud);
    bool LoadPatch(bool adapter);

    ISerialPort* mPort = nullptr;
};
