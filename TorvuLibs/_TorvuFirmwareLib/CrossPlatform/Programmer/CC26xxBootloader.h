#pragma once

#include <QByteArray>

#include <cstdint>

class UsbDriver;

// Client of the CC26xx radio chip's ROM serial boot loader, reached through
// the sensor's USB bridge: each boot-loader packet goes out in one vendor
// request and its response comes back in another. One command at a time:
// request and response share one buffer.
class CC26xxBootloader
{
public:
    CC26xxBootloader();
    ~CC26xxBootloader();
    CC26xxBootloader(const CC26xxBootloader&) = delete;
    CC26xxBootloader& operator=(const CC26xxBootloader&) = delete;

    // The bridge's transport; not owned.
    void SetDriver(UsbDriver* driver) { mDriver = driver; }

    bool AutoBaudDetect();
    bool Ping();
    bool Download(int address, int size);
    // The status byte; -1 when the command fails or returns no data.
    int GetStatus();
    // At most 252 bytes.
    bool SendData(const void* data, int n);
    // 0 when the command fails or returns no data.
    std::uint32_t GetChipID();
    // Reads n (below 253) bytes; the response must hold exactly n.
    bool MemoryRead(int address, void* dst, int n);
    bool BankErase();
    // Not offered by this client: they send nothing.
    bool SectorErase(int address);
    bool Reset();
    bool SetCcfg(int id, int value);
    bool MemoryWrite(const void* data, int n);

    // Sends the packet of that size already in the buffer and, when asked,
    // reads the response into it.
    bool DoCmd(int size, bool expectResponse);

    // The tests read the state through it; the product keeps it to itself.
    int GetResponseLength() const { return mResponseLength; }

    static constexpr int kBufferSize = 256;
    static constexpr int kMaxSendData = 252;
    static constexpr int kRequest = 251;
    static constexpr int kIndex = 0x3200;
    enum Command {
        CmdPing = 0x20,
        CmdDownload = 0x21,
        CmdGetStatus = 0x23,
        CmdSendData = 0x24,
        CmdGetChipID = 0x28,
        CmdMemoryRead = 0x2A,
        CmdBankErase = 0x2C,
    };
    static constexpr int kStatusSuccess = 0x40;

private:
    // A failure of DoCmd: logged unless it repeats the one before, which is
    // only counted. A device that stops answering fails every command.
    void Fail(const char* message);
    // Logs how often the last failure repeated, once another outcome (or the
    // end of this loader) ends its run.
    void EndFailureRun();
    // The header and command byte of a packet of that size.
    void Begin(int size, int command);
    void PutBE32(int at, std::uint32_t value);

    int mResponseLength = 0;
    QByteArray mLastFailure;
    int mRepeats = 0;
    unsigned char* mBuffer;
    UsbDriver* mDriver = nullptr;
};
