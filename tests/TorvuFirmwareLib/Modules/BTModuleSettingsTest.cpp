/*
 * Runs BTModuleSettings against a fake Bluetooth module behind a fake USB driver, so loading,
 * saving, baud rate changes and pairing tables can be checked without hardware. A ModuleLink wires
 * the parts together and records the pauses. A test then sets replies or makes a chosen request
 * fail, calls the settings object, and looks at the commands the module received, the vendor
 * calls, the pauses or the log lines. The PIN and the two guard values come from application
 * settings, which the fixture writes before each test and removes afterwards.
 */
#include "Modules/BTModuleSettings.h"

#include "Firmware/FakeIwrapModule.h"
#include "LogCapture.h"
#include "Settings/ZSettings.h"
#include "Trelis/TrelisDriver.h"
#include "Usb/FakeUsbDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

const QByteArray kKeyA = "00112233445566778899aabbccddeeff";
const QByteArray kKeyB = "ffeeddccbbaa99887766554433221100";

// A null QVariant removes the key, which is how the fixture cleans up and how a test makes a guard
// missing. The sync pushes the change out before the code under test looks the value up.
void SetSetting(const char* key, const QVariant& value)
{
    ZSettings settings(QSettings::UserScope);
    if (value.isNull())
        settings.remove(QString::fromLatin1(key));
    else
        settings.setValue(QString::fromLatin1(key), value);
    settings.sync();
}

// A module on a link of the given product, and a settings record on it.
struct ModuleLink
{
    // settings keeps raw pointers to driver and reply, and its sleep hook captures this, so a
    // ModuleLink must stay where it was built and not be copied or moved. The hook notes the delay
    // instead of waiting, which keeps the tests fast and the pauses checkable.
    explicit ModuleLink(const FakeIwrapModule::Config& config = FakeIwrapModule::Config(), int product = 32)
        : usb(0x0945, product), module(usb, config), reply(BTModuleSettings::kReplySize, '\0')
    {
        driver.mUsbDriver = &usb;
        settings.mDriver = &driver;
        settings.mReply = reply.data();
        settings.mSleep = [this](unsigned int ms) { sleeps.push_back(int(ms)); };
    }
    // This body runs before the members are destroyed, so the driver is already detached from usb,
    // an ordinary member here, by the time its own teardown starts.
    ~ModuleLink() { driver.mUsbDriver = nullptr; }
    int FifoCalls() const
    {
        int n = 0;
        for (const auto& call : usb.GetVendorCalls(251))
            n += call.index == 0x1400 ? 1 : 0;
        return n;
    }

    // Members are built in declaration order, and module takes usb in its constructor, so usb has
    // to stay above it.
    FakeUsbDriver usb;
    FakeIwrapModule module;
    TrelisDriver driver{false};
    std::vector<char> reply;
    BTModuleSettings settings;
    std::vector<int> sleeps;
};

FakeIwrapModule::Config WithVersion(const QByteArray& version)
{
    FakeIwrapModule::Config config;
    config.version = version;
    return config;
}

QByteArray EntryBytes(const PairingTableEntry& entry)
{
    QByteArray bytes(PairingTableEntry::kSize, '\0');
    entry.ToBytes(reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

class BTModuleSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetSetting("Firmware/BluetoothModulePin", "4711");
        SetSetting("Firmware/PairingTableWriteGuard", "0x1234");
        SetSetting("Firmware/PairingTableClearGuard", "0x4321");
    }
    void TearDown() override
    {
        SetSetting("Firmware/BluetoothModulePin", QVariant());
        SetSetting("Firmware/PairingTableWriteGuard", QVariant());
        SetSetting("Firmware/PairingTableClearGuard", QVariant());
    }
};

} // namespace

TEST_F(BTModuleSettingsTest, LoadReadsVersionAddressAndName)
{
    const struct {
        QByteArray version;
        int expected[4];
        // The code is major * 1000000 + minor * 100000 + patch * 10000 + build: 5.0.2 build 901
        // gives 5000000 + 20000 + 901 = 5020901, and a missing build counts as 0. The last case
        // needs more than 32 bits, hence qint64.
        qint64 code;
    } cases[] = {
            {"5.0.2 build 901", {5, 0, 2, 901}, 5020901},
            {"5.0.2 build 900", {5, 0, 2, 900}, 5020900},
            {"4.1.0 build 77", {4, 1, 0, 77}, 4100077},
            {"5.0.1", {5, 0, 1, 0}, 5010000},
            // A reply's numbers can be far beyond any version; the code still adds up.
            {"6778899.0.0 build 1", {6778899, 0, 0, 1}, 6778899000001},
    };
    for (const auto& c : cases) {
        ModuleLink link(WithVersion(c.version));
        ASSERT_TRUE(link.settings.LoadSettings()) << c.version.constData();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(link.settings.mVersion[i], c.expected[i]) << c.version.constData() << " " << i;
        EXPECT_EQ(link.settings.VersionCode(), c.code);
        const unsigned char address[6] = {0x00, 0x07, 0x80, 0xAB, 0x12, 0x34};
        EXPECT_EQ(std::memcmp(link.settings.mAddress, address, 6), 0);
        EXPECT_STREQ(link.settings.mAddressText, "00:07:80:ab:12:34");
        EXPECT_STREQ(link.settings.mName, "WT12");
        EXPECT_EQ(link.module.Commands(), (QStringList{"INFO", "SET"}));
        EXPECT_EQ(link.sleeps, (std::vector<int>{500, 500}));
    }
}

TEST_F(BTModuleSettingsTest, FindLineSkipsBlanksAndStopsAtTheLineEnd)
{
    ModuleLink link;
    std::strcpy(link.reply.data(), "A KEY \t value one\r\nNEXT x");
    char out[8];
    // The match may start inside a line, blanks and tabs before the value are skipped, and the
    // value ends at the line break. With room for 8, 7 characters and the terminator fit, so
    // "value one" becomes "value o".
    ASSERT_NE(link.settings.FindLine("KEY", out, sizeof(out)), nullptr);
    EXPECT_STREQ(out, "value o");
    char big[64];
    EXPECT_STREQ(link.settings.FindLine("NEXT", big, sizeof(big)), "x");
    EXPECT_EQ(link.settings.FindLine("ABSENT", big, sizeof(big)), nullptr);
    // big still held "x" from the call before; a key that is not found empties the buffer as well
    // as returning null.
    EXPECT_STREQ(big, "");
}

TEST_F(BTModuleSettingsTest, ARepliesLackingAPartFailTheLoad)
{
    // One part missing or malformed in either reply makes the whole load fail, with a log line
    // naming that part. An address written with dashes counts as invalid, which is told apart from
    // no address at all.
    const struct {
        QByteArray info;
        QByteArray set;
        const char* log;
    } cases[] = {
            {"WRAP THOR AI (5.0.2 build 901)\r\n", "SET BT BDADDR 00:07:80:ab:12:34\r\n",
             "FAILED: Could not find BT Module Name"},
            {"no version\r\n", "SET BT BDADDR 00:07:80:ab:12:34\r\nSET BT NAME x\r\n",
             "FAILED: Could not find BT Module version"},
            {"WRAP THOR AI (5.0.2 build 901)\r\n", "SET BT BDADDR 00-07-80-ab-12-34\r\nSET BT NAME x\r\n",
             "FAILED: Invalid BT Module MAC Address"},
            {"WRAP THOR AI (5.0.2 build 901)\r\n", "SET BT NAME x\r\n", "FAILED: Could not find BT Module MAC Address"},
    };
    for (const auto& c : cases) {
        ModuleLink link;
        link.module.SetReply("INFO", c.info);
        link.module.SetReply("SET", c.set);
        LogCapture log;
        EXPECT_FALSE(link.settings.LoadSettings()) << c.log;
        EXPECT_EQ(log.Count(c.log), 1) << log.Lines().join('|').toStdString();
    }
    const struct {
        int request;
        const char* log;
    } failures[] = {
            {4, "FAILED: Could not write INFO command"},
            {5, "FAILED: Could not read INFO data"},
            {6, "FAILED: Could not write SETR command"},
            {7, "FAILED: Could not read SET data"},
    };
    for (const auto& f : failures) {
        ModuleLink link;
        // Requests are counted from this call: 4 and 5 are the write and read of INFO, 6 and 7
        // those of SET.
        link.module.FailAtRequest(f.request);
        LogCapture log;
        EXPECT_FALSE(link.settings.LoadSettings()) << f.log;
        EXPECT_EQ(log.Count(f.log), 1) << log.Lines().join('|').toStdString();
    }
}

TEST_F(BTModuleSettingsTest, SaveWritesNameAndSettingsClearsPairingsAndChecks)
{
    ModuleLink link;
    link.module.AddPairing({"00:07:80:aa:bb:cc", kKeyA, 4});
    ASSERT_TRUE(link.settings.LoadSettings());
    std::strcpy(link.settings.mName, "OstraLink Air 04660");
    link.sleeps.clear();
    LogCapture log;
    ASSERT_TRUE(link.settings.SaveSettings()) << log.Lines().join('|').toStdString();
    EXPECT_EQ(link.module.Name(), QByteArray("OstraLink Air 04660"));
    EXPECT_STREQ(link.settings.mName, "OstraLink Air 04660");
    EXPECT_TRUE(link.module.Pairings().isEmpty());
    const QStringList expected = {"INFO",
                                  "SET",
                                  "SET BT NAME OstraLink Air 04660",
                                  "SET BT AUTH * 4711",
                                  "SET BT SSP 3 0",
                                  "SET BT CLASS 240408",
                                  "SET CONTROL INIT sdp add 00000000-deca-fade-deca-deafdecacaff Wireless iAP",
                                  "SET CONTROL CD 80 0",
                                  "SET BT PAGEMODE 3 2000 1",
                                  "SET CONTROL ECHO 3",
                                  "SET BT PAIR *",
                                  "INFO",
                                  "SET"};
    EXPECT_EQ(link.module.Commands(), expected);
    // Name, PIN and the six settings take 200 ms apiece, 8 pauses in total; the two of 500 ms
    // belong to the reload. The pairing clear adds no pause.
    EXPECT_EQ(link.sleeps, (std::vector<int>{200, 200, 200, 200, 200, 200, 200, 200, 500, 500}));
    for (const QString& line : log.Lines())
        EXPECT_FALSE(line.contains("4711")) << "the PIN is never logged";
}

TEST_F(BTModuleSettingsTest, SaveGoesOnAfterFailedSendsAndTheComparisonDecides)
{
    // Requests: name command 1-3, PIN command 4-5, the six settings 6-17,
    // the pairing clear 18, then the reload.
    const struct {
        // Losing request 5 is logged, but the PIN setting still shows up in the reload, so the
        // save succeeds. After losing 4 or 6 the comparison finds the command absent and the save
        // fails. Request 22 is the fourth of the reload, 18 + 4, where INFO is written; without
        // fresh data the new name cannot be confirmed either. The message about the PIN command
        // leaves the PIN itself out.
        int request;
        bool result;
        QStringList logs;
    } cases[] = {
            {5, true, {"FAILED: Could not write BT command"}},
            {6, false, {"FAILED: Could not find BT cmd 'SET BT SSP 3 0'"}},
            {4, false, {"FAILED: Could not find BT cmd 'SET BT AUTH *'"}},
            {18, false, {"FAILED: Could not clear pairing table"}},
            {22, false, {"FAILED: Could not reload BT info", "FAILED: Could not find BT name 'Tethra2-04660'"}},
    };
    for (const auto& c : cases) {
        ModuleLink link;
        ASSERT_TRUE(link.settings.LoadSettings());
        std::strcpy(link.settings.mName, "Tethra2-04660");
        link.module.FailAtRequest(c.request);
        LogCapture log;
        EXPECT_EQ(link.settings.SaveSettings(), c.result) << c.request;
        for (const QString& expected : c.logs)
            EXPECT_EQ(log.Count(expected), 1) << c.request << ": " << log.Lines().join('|').toStdString();
    }
}

TEST_F(BTModuleSettingsTest, APinSettingThatIsNotFourDigitsSendsNothing)
{
    // Too short, too long and not all digits. In a normal save the name command goes out before
    // the PIN command, yet here even that is held back, so the PIN is checked before the first
    // send.
    for (const char* pin : {"123", "12345", "12a4"}) {
        SetSetting("Firmware/BluetoothModulePin", pin);
        ModuleLink link;
        ASSERT_TRUE(link.settings.LoadSettings());
        const int before = link.FifoCalls();
        EXPECT_FALSE(link.settings.SaveSettings()) << pin;
        EXPECT_EQ(link.FifoCalls(), before) << pin;
    }
}

TEST_F(BTModuleSettingsTest, TheBaudRateIsReadFromTheControlSettings)
{
    ModuleLink link;
    EXPECT_EQ(link.settings.GetBaudRate(), 115200);
    EXPECT_EQ(link.module.Commands(), (QStringList{"SET CONTROL"}));
    EXPECT_EQ(link.sleeps, (std::vector<int>{200, 500}));

    // An empty reply here leaves the fake's own answer in place, and failAt 0 fails no request. A
    // reported rate of 0 is treated like a missing one; 0 is also what GetBaudRate returns on
    // failure.
    const struct {
        QByteArray reply;
        int failAt;
        const char* log;
    } cases[] = {
            {"SET CONTROL ECHO 3\r\n", 0, "FAILED: Could not find current baud rate"},
            {"SET CONTROL BAUD 0,8n1\r\n", 0, "FAILED: Could not find current baud rate"},
            {"", 3, "FAILED: Could not send SET CONTROL command"},
            {"", 4, "FAILED: Could not read SET CONTROL response"},
    };
    for (const auto& c : cases) {
        ModuleLink other;
        if (!c.reply.isEmpty())
            other.module.SetReply("SET CONTROL", c.reply);
        other.module.FailAtRequest(c.failAt);
        LogCapture log;
        EXPECT_EQ(other.settings.GetBaudRate(), 0) << c.log;
        EXPECT_EQ(log.Count(c.log), 1) << log.Lines().join('|').toStdString();
    }
}

TEST_F(BTModuleSettingsTest, SetBaudRateChangesModuleAndLink)
{
    {
        ModuleLink link;
        // The order is: read the current rate, command the module, switch the UART to match, then
        // read the rate again over the link at its new speed.
        ASSERT_TRUE(link.settings.SetBaudRate(460800));
        EXPECT_EQ(link.module.BaudRate(), 460800);
        EXPECT_EQ(link.module.LinkBaudRate(), 460800);
        EXPECT_TRUE(link.module.Commands().contains("SET CONTROL BAUD 460800,8N1"));
        const auto calls = link.usb.GetVendorCalls(251);
        bool uart = false;
        for (const auto& call : calls) {
            if (call.index == 0x2F00) {
                uart = true;
                // 460800 is 0x70800, sent low byte first as 00 08 07 00.
                EXPECT_EQ(call.data.toHex(), QByteArray("00080700"));
                EXPECT_FALSE(call.tunnelled);
            }
        }
        EXPECT_TRUE(uart);
    }
    {
        ModuleLink link;
        EXPECT_TRUE(link.settings.SetBaudRate(115200));
        EXPECT_EQ(link.module.Commands(), (QStringList{"SET CONTROL"})) << "the same rate sends no command";
    }
    const struct {
        int rate;
        int product;
        const char* log;
    } refused[] = {
            {9600, 32, "FAILED: Bluetooth module only supports 115200 and 460800 baud"},
            {230400, 14, "FAILED: Bluetooth module only supports 115200 and 460800 baud"},
            {460800, 5, "FAILED: This interface does not support faster Bluetooth baud rates"},
    };
    // The rate is checked against the two supported values and the product for its support of the
    // faster one, both before the current rate is read.
    for (const auto& r : refused) {
        ModuleLink link(FakeIwrapModule::Config(), r.product);
        LogCapture log;
        EXPECT_FALSE(link.settings.SetBaudRate(r.rate)) << r.log;
        EXPECT_EQ(log.Count(r.log), 1);
        EXPECT_TRUE(link.usb.GetVendorCalls().empty()) << "refused before anything is sent";
    }
    {
        ModuleLink link(FakeIwrapModule::Config(), 14);
        // The fixed reply says 115200 both times. The first read therefore differs from 460800 and
        // the change goes ahead, but the read-back does not confirm it and the call fails.
        link.module.SetReply("SET CONTROL", "SET CONTROL BAUD 115200,8n1\r\n");
        LogCapture log;
        EXPECT_FALSE(link.settings.SetBaudRate(460800));
        EXPECT_EQ(log.Count("FAILED: Module reported incorrect new baud rate"), 1);
    }
    const struct {
        // Requests 1 to 4 read the current rate, 5 commands the module and 6 sets the UART; 9 is
        // the third request of the second read, just as 3 is of the first.
        int request;
        const char* log;
    } failures[] = {
            {3, "FAILED: Could not read current baud rate from the module"},
            {5, "FAILED: Could not set module baud rate"},
            {6, "FAILED: Could not set UART baud rate SET CONTROL BAUD 460800,8N1"},
            {9, "FAILED: Could not read new baud rate from the module"},
    };
    for (const auto& f : failures) {
        ModuleLink link;
        link.module.FailAtRequest(f.request);
        LogCapture log;
        EXPECT_FALSE(link.settings.SetBaudRate(460800)) << f.log;
        EXPECT_EQ(log.Count(f.log), 1) << log.Lines().join('|').toStdString();
    }
}

TEST_F(BTModuleSettingsTest, PairingsAreListedWithTheVersionsCommand)
{
    const struct {
        // Version 4.1.0 is asked with the plain SET, 5.0.2 build 900 with SET BT PAIR, and build
        // 901 for the key type too. 5.1.0 build 10 also gets KEYTYPE although its build number is
        // low: by VersionCode it is 5100010, above 5020901. A key type of 255 stands for not
        // reported.
        QByteArray version;
        const char* command;
        int keyType;
    } cases[] = {
            {"4.1.0 build 77", "SET", 255},
            {"5.0.2 build 900", "SET BT PAIR", 255},
            {"5.0.2 build 901", "SET BT PAIR KEYTYPE", 4},
            {"5.1.0 build 10", "SET BT PAIR KEYTYPE", 4},
    };
    for (const auto& c : cases) {
        ModuleLink link(WithVersion(c.version));
        link.module.AddPairing({"00:07:80:aa:bb:cc", kKeyA, 4});
        link.module.AddPairing({"00:07:80:dd:ee:01", kKeyB, -1});
        ASSERT_TRUE(link.settings.LoadSettings());
        QVector<PairingTableEntry> entries;
        ASSERT_TRUE(link.settings.ReadPairingTableFromModule(entries));
        EXPECT_EQ(link.module.Commands().last(), QString::fromLatin1(c.command)) << c.version.constData();
        ASSERT_EQ(entries.size(), 2) << c.version.constData();
        const unsigned char address[6] = {0x00, 0x07, 0x80, 0xAA, 0xBB, 0xCC};
        EXPECT_EQ(std::memcmp(entries[0].address, address, 6), 0);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(entries[0].linkKey), 16).toHex(), kKeyA);
        EXPECT_EQ(entries[0].keyType, c.keyType) << c.version.constData();
        EXPECT_EQ(entries[1].keyType, 255) << "no key type reported";
        EXPECT_EQ(link.sleeps.back(), 1000);
    }
}

TEST_F(BTModuleSettingsTest, OnlyWellFormedPairingLinesAreTaken)
{
    ModuleLink link;
    ASSERT_TRUE(link.settings.LoadSettings());
    link.module.AddRawPairLine("SET BT PAIR 00:07:80:zz:bb:cc " + kKeyA + " 4");
    link.module.AddRawPairLine("SET BT PAIR 00:07:80:aa:bb:cc " + kKeyA + " x");
    link.module.AddRawPairLine("SET BT PAIR 00:07:80:aa:bb:cc  " + kKeyA);      // two blanks
    // The added ff makes up for the missing address character: 16 + 1 + 34 = 51 characters follow
    // the prefix, against 50 in a well-formed line without a key type, so the line is not simply
    // too short.
    link.module.AddRawPairLine("SET BT PAIR 00:07:80:aa:bb:c " + kKeyA + "ff");  // 16-character address
    link.module.AddRawPairLine("SET BT PAIR short");
    link.module.AddRawPairLine("set bt pair 00:07:80:aa:bb:cc " + kKeyA);
    link.module.AddRawPairLine("SET BT PAIR 00:07:80:aa:bb:01 " + kKeyB + " 5");
    QVector<PairingTableEntry> entries;
    LogCapture log;
    ASSERT_TRUE(link.settings.ReadPairingTableFromModule(entries));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].address[5], 0x01);
    EXPECT_EQ(entries[0].keyType, 5);
    // Six of the lines are bad, but two of them give this warning; the rest are passed over
    // without it.
    EXPECT_EQ(log.Count("Warning: Invalid pairing table entry:"), 2);
}

TEST_F(BTModuleSettingsTest, TransferWritesNewPairingsToTheNextFreeSlot)
{
    ModuleLink link;
    link.module.AddPairing({"00:07:80:aa:bb:cc", kKeyA, 4});
    link.module.AddPairing({"00:07:80:dd:ee:01", kKeyB, -1});
    // The first pairing is already in slot 0.
    PairingTableEntry known;
    // The link key is not filled in for the known entry, so the match found below cannot depend on
    // it.
    known.signature = 0xB7E5;
    known.sequence = 1;
    known.keyType = 4;
    const unsigned char knownAddress[6] = {0x00, 0x07, 0x80, 0xAA, 0xBB, 0xCC};
    std::memcpy(known.address, knownAddress, 6);
    link.module.SetSlot(0, EntryBytes(known));
    LogCapture log;
    ASSERT_TRUE(link.settings.TransferPairingTable());
    EXPECT_EQ(link.module.SlotWrites(), QVector<int>{1});
    EXPECT_EQ(log.Count("Entry is already in the local table at index 0"), 1);
    // The slot image is 32 bytes: the signature 0xB7E5 low byte first, the sequence at 2, the key
    // type at 4, the address at 6 to 11 and the key at 12 to 27, with zeros after it. 255 is the
    // unreported key type of the second pairing.
    QByteArray expected(32, '\0');
    expected[0] = char(0xE5);
    expected[1] = char(0xB7);
    expected[2] = 1;  // the table's sequence
    expected[4] = char(255);
    expected[5] = 1;
    expected.replace(6, 6, QByteArray::fromHex("000780ddee01"));
    expected.replace(12, 16, QByteArray::fromHex(kKeyB));
    EXPECT_EQ(link.module.Slot(1).toHex(), expected.toHex());
    for (const QString& line : log.Lines()) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(kKeyA), Qt::CaseInsensitive)) << "no link key logged";
        EXPECT_FALSE(line.contains(QString::fromLatin1(kKeyB), Qt::CaseInsensitive)) << "no link key logged";
    }
    QVector<PairingTableEntry> local;
    ASSERT_TRUE(link.settings.ReadLocalPairingTable(local));
    ASSERT_EQ(local.size(), 2);
    EXPECT_EQ(local[1].slot, 1);
}

TEST_F(BTModuleSettingsTest, TheLocalTableIsOnlyUsedWithItsModuleVersion)
{
    // A later build, 902, is refused just like the earlier 900, so being newer is not enough. The
    // message is expected twice, once from the transfer and once from the clear, and no slot is
    // written or cleared.
    for (const QByteArray& version : {QByteArray("5.0.2 build 900"), QByteArray("5.0.2 build 902"),
                                     QByteArray("4.0.0 build 1")}) {
        ModuleLink link(WithVersion(version));
        link.module.AddPairing({"00:07:80:aa:bb:cc", kKeyA, 4});
        LogCapture log;
        EXPECT_FALSE(link.settings.TransferPairingTable()) << version.constData();
        EXPECT_FALSE(link.settings.ClearPairingTable()) << version.constData();
        EXPECT_TRUE(link.module.SlotWrites().isEmpty());
        EXPECT_TRUE(link.module.SlotClears().isEmpty());
        EXPECT_EQ(log.Count(QString::asprintf("Local pairing table not supported on Bluetooth module ver %d.%d.%d.%d",
                                              link.settings.mVersion[0], link.settings.mVersion[1],
                                              link.settings.mVersion[2], link.settings.mVersion[3])),
                  2);
    }
}

TEST_F(BTModuleSettingsTest, ClearEmptiesEverySlotWithItsGuard)
{
    FakeIwrapModule::Config config;
    config.slotCount = 5;
    ModuleLink link(config);
    link.module.SetSlot(2, QByteArray::fromHex("e5b7"));
    ASSERT_TRUE(link.settings.ClearPairingTable());
    // Slots are cleared in index order whether or not they hold an entry; just slot 2 was filled.
    EXPECT_EQ(link.module.SlotClears(), (QVector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(link.module.Slot(2), QByteArray(32, '\0'));

    // A guard the fake does not accept makes the clear fail at slot 0.
    SetSetting("Firmware/PairingTableClearGuard", "0x9999");
    ModuleLink wrongGuard(config);
    LogCapture log;
    EXPECT_FALSE(wrongGuard.settings.ClearPairingTable());
    EXPECT_EQ(log.Count("Failed to clear pairing table entry 0"), 1);

    // Without a write guard setting the transfer fails before it writes to a slot.
    SetSetting("Firmware/PairingTableWriteGuard", QVariant());
    ModuleLink noGuard(config);
    noGuard.module.AddPairing({"00:07:80:aa:bb:cc", kKeyA, 4});
    EXPECT_FALSE(noGuard.settings.TransferPairingTable());
    EXPECT_TRUE(noGuard.module.SlotWrites().isEmpty());
}

TEST_F(BTModuleSettingsTest, ALinkWithoutALocalTableSaysSo)
{
    FakeIwrapModule::Config config;
    config.localTable = false;
    ModuleLink link(config);
    QVector<PairingTableEntry> local;
    LogCapture log;
    EXPECT_FALSE(link.settings.ReadLocalPairingTable(local));
    EXPECT_EQ(log.Count("Local pairing table not supported on this device"), 1);
}

TEST_F(BTModuleSettingsTest, DumpListsBothTablesWithoutKeys)
{
    ModuleLink link;
    link.module.AddPairing({"00:07:80:aa:bb:cc", kKeyA, 4});
    LogCapture log;
    ASSERT_TRUE(link.settings.DumpPairingTable());
    EXPECT_EQ(log.Count("Found 1 entries in the module's pairing table:"), 1);
    // The pairing is printed with its address and key type but without the link key. An empty
    // local table is still reported, with a count of 0, and does not make the dump fail.
    EXPECT_EQ(log.Count(" 0: 0000 00:07:80:aa:bb:cc 4"), 1) << log.Lines().join('|').toStdString();
    EXPECT_EQ(log.Count("Found 0 entries in the local pairing table:"), 1);
}

TEST_F(BTModuleSettingsTest, InternalProcessingIsSwitchedOffAndOn)
{
    ModuleLink link;
    EXPECT_TRUE(link.settings.DisableInternalProcessing());
    EXPECT_TRUE(link.settings.EnableInternalProcessing());
    EXPECT_EQ(link.module.Switches(), (QStringList{"iap 0", "iap 1"}));
}
