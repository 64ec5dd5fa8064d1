#pragma once

#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

class TrelisDriver;

// One slot of a link's local pairing table, as the link stores it (32 bytes,
// numbers least significant byte first).
struct PairingTableEntry
{
    std::uint16_t signature = 0;
    std::uint16_t sequence = 0;
    std::uint8_t keyType = 0;
    std::uint8_t slot = 0;
    std::uint8_t address[6] = {};
    std::uint8_t linkKey[16] = {};
    std::uint8_t reserved[4] = {};

    static constexpr int kSize = 32;
    void ToBytes(unsigned char* bytes) const;
    void FromBytes(const unsigned char* bytes);
};

// The header of the local pairing table (16 bytes).
struct PairingTableStats
{
    std::uint16_t signature = 0;
    std::uint16_t slots = 0;
    std::uint16_t used = 0;
    std::uint16_t sequence = 0;
    std::uint16_t nextFree = 0;

    static constexpr int kSize = 16;
    void FromBytes(const unsigned char* bytes);
};

// The identity, fixed settings, baud rate and pairings of a link's iWRAP
// Bluetooth module, reached through the link's serial FIFO, and the link's
// local copy of the pairings. The caller sets the driver and a reply buffer
// of kReplySize bytes, which it owns.
struct BTModuleSettings
{
    static constexpr int kReplySize = 4096;
    // The one module version whose links keep a local pairing table.
    static constexpr int kLocalTableVersion = 5020901;

    TrelisDriver* mDriver = nullptr;
    char* mReply = nullptr;
    unsigned char mAddress[6] = {};
    char mAddressText[18] = {};
    char mName[32] = {};
    int mVersion[4] = {};
    // Pauses between commands; replaceable in tests.
    std::function<void(unsigned int ms)> mSleep;

    // major * 1000000 + minor * 100000 + patch * 10000 + build, in 64 bits: the
    // numbers come from the module's reply, which may hold any of them.
    qint64 VersionCode() const;

    bool LoadSettings();
    const char* FindLine(const char* key, char* out, int size) const;
    bool SaveSettings();
    int GetBaudRate();
    bool SetBaudRate(int rate);
    bool WriteModule(const QString& text);
    QString ReadModule();

    bool ReadPairingTableFromModule(QVector<PairingTableEntry>& out);
    bool ReadLocalPairingTable(QVector<PairingTableEntry>& out);
    bool ClearPairingTable();
    bool TransferPairingTable();
    bool DumpPairingTable();
    bool ClearPairingTableEntry(int slot);
    bool WritePairingTableEntry(int slot, const PairingTableEntry& entry);
    bool ReadPairingTableEntry(int slot, PairingTableEntry& entry);
    bool ReadPairingTableStats(PairingTableStats& stats);
    void DumpPairingTableEntry(PairingTableEntry& entry);
    bool DisableInternalProcessing();
    bool EnableInternalProcessing();

    // The settings the link and module require: the legacy-pairing PIN
    // ("Firmware/BluetoothModulePin", four digits; empty when invalid) and
    // the guard values of pairing-table writes and clears
    // ("Firmware/PairingTableWriteGuard", "...ClearGuard"; 0 when none).
    static QString GetModulePin();
    static int GetWriteGuard();
    static int GetClearGuard();

private:
    bool Send(const char* text);
    bool Read(char* into, int maximum, int* received);
    void Sleep(unsigned int ms);
    void LogVersion(const char* format) const;
};
