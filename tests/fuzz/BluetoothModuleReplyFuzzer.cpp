// What a link's Bluetooth module sends back through the serial FIFO: BCSP
// bytes through the packet reader and the upgrader's first steps, and iWRAP
// reply text through the settings load, the pairing listing, the baud-rate
// query and the local pairing table.
//
// Input: a selector byte (bits 0-2 the road, bits 3-4 the module version for
// the pairing listing), then the replies in request order. A reply is a
// length byte (0xFF: the transfer fails) and up to that many bytes.
#include "Modules/BTModuleSettings.h"
#include "Modules/BluetoothUpgrader.h"
#include "ReplayUsbDriver.h"
#include "Trelis/TrelisDriver.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void QuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

bool Terminated(const char* text, size_t size)
{
    return std::memchr(text, '\0', size) != nullptr;
}

void CheckRecord(const BTModuleSettings& settings, const std::vector<char>& reply)
{
    Check(Terminated(settings.mName, sizeof(settings.mName)));
    Check(Terminated(settings.mAddressText, sizeof(settings.mAddressText)));
    Check(Terminated(reply.data(), reply.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        qInstallMessageHandler(QuietMessages);
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    OstranaFuzz::ReplayUsbDriver usb;
    usb.Load(data + 1, size - 1, 32, 1);
    TrelisDriver driver(false);
    driver.mUsbDriver = &usb;

    const int road = data[0] & 7;
    if (road <= 1) {
        BluetoothUpgrader upgrader;
        upgrader.SetSleepFunction([](unsigned int) {});
        upgrader.Init(&driver);
        if (road == 0) {
            BluetoothUpgrader::Packet packet;
            for (int i = 0; i < 256 && !usb.AtEnd(); ++i) {
                if (upgrader.ReadPacket(packet)) {
                    Check(packet.length >= 0 && packet.length <= BluetoothUpgrader::kMaxPayload);
                    Check(packet.channel >= 0 && packet.channel <= 15);
                    Check(packet.seq >= 0 && packet.seq <= 7 && packet.ack >= 0 && packet.ack <= 7);
                    Check(upgrader.WritePacket(packet) || true);
                }
            }
        } else {
            usb.SetOutRequestsReplied(true);
            for (int i = 0; i < 64 && !usb.AtEnd(); ++i) {
                if (!upgrader.ProcessPackets())
                    break;
            }
            Check(upgrader.GetStep() >= 0 && upgrader.GetStep() <= 1);
        }
        driver.mUsbDriver = nullptr;
        return 0;
    }

    std::vector<char> reply(BTModuleSettings::kReplySize, '\0');
    BTModuleSettings settings;
    settings.mDriver = &driver;
    settings.mReply = reply.data();
    settings.mSleep = [](unsigned int) {};
    switch (road) {
    case 2:
        settings.LoadSettings();
        CheckRecord(settings, reply);
        break;
    case 3: {
        static const int kVersions[4][4] = {{4, 1, 0, 77}, {5, 0, 2, 900}, {5, 0, 2, 901}, {6, 0, 0, 0}};
        std::memcpy(settings.mVersion, kVersions[(data[0] >> 3) & 3], sizeof(settings.mVersion));
        QVector<PairingTableEntry> entries;
        Check(settings.ReadPairingTableFromModule(entries));
        for (const PairingTableEntry& entry : entries)
            Check(entry.slot == 0 && entry.signature == 0);
        break;
    }
    case 4: {
        const int rate = settings.GetBaudRate();
        Check(rate >= 0);
        break;
    }
    case 5: {
        QVector<PairingTableEntry> entries;
        const bool ok = settings.ReadLocalPairingTable(entries);
        Check(ok || true);
        Check(entries.size() <= 500);
        break;
    }
    default:
        settings.LoadSettings();
        CheckRecord(settings, reply);
        settings.DumpPairingTable();
        CheckRecord(settings, reply);
        break;
    }
    driver.mUsbDriver = nullptr;
    return 0;
}
