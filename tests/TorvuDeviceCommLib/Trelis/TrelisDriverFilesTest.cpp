/*
 * Checks how TrelisDriver turns its file and logger calls into vendor requests and reads the
 * answers, with a FakeUsbDriver standing in for the device. A test builds a Rig, sets replies or
 * default results on its device, calls the driver, then compares the result and the recorded
 * requests with values written out by hand. File calls share request 144, where the value field
 * picks the operation; logger calls use requests 133 to 137 and 139. Replies must be set before
 * the call, because a request with no rule and no default fails.
 */
#include "Trelis/TrelisDriver.h"

#include "Usb/FakeUsbDriver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The driver keeps a pointer to the device beside it, so a copied Rig would still talk to the
// original's device. The device is declared first because members are destroyed in reverse order:
// it outlives the driver that points to it.
struct Rig
{
    Rig() : driver(false) { driver.mUsbDriver = &device; }
    FakeUsbDriver device;
    TrelisDriver driver;
};

// Builds the 540-byte record that answers a file info request: four 32-bit numbers, then the name
// as two-byte units from offset 28. At most 256 units fit, since 28 + 2 x 256 = 540.
QByteArray FileRecord(quint32 first, quint32 second, quint32 third, quint32 size, const std::vector<quint16>& name)
{
    QByteArray record(540, '\0');
    auto put32 = [&](int offset, quint32 v) {
        // Low byte first: 4096 is 0x1000 and is stored as 00 10 00 00.
        for (int i = 0; i < 4; ++i)
            record[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put32(0, first);
    put32(4, second);
    put32(8, third);
    put32(12, size);
    for (size_t i = 0; i < name.size(); ++i) {
        record[28 + 2 * static_cast<int>(i)] = static_cast<char>(name[i] & 0xFF);
        record[29 + 2 * static_cast<int>(i)] = static_cast<char>(name[i] >> 8);
    }
    return record;
}

} // namespace

TEST(TrelisFilesTest, OpenSendsTheRecordThenAsksForTheHandleByToken)
{
    Rig rig;
    rig.device.AddOutResult(144, 1, FakeUsbDriver::kAny, true);
    rig.device.AddInReply(144, 14, FakeUsbDriver::kAny, Hex("0700"));
    // The token is stepped before use, so 41 gives 42 in both requests; the shared index ties the
    // handle request to the record sent before it.
    TrelisDriver::sOpenToken = 41;
    EXPECT_EQ(rig.driver.FSOpen(QStringLiteral("\\data\\run1"), 100, 100, 1), 7);
    const auto calls = rig.device.GetVendorCalls(144);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].in);
    EXPECT_EQ(calls[0].value, 1);
    EXPECT_EQ(calls[0].index, 42);
    EXPECT_EQ(calls[0].length, 50);  // 30 + 2 x 10 characters
    // The two 100s are 0x64, and the last argument 1 is the fifth number. With the eight zero
    // bytes the fixed part is 28 bytes; 20 bytes of path and a closing 0 unit make 50.
    QByteArray expected = Hex("64000000" "64000000" "00000000" "00000000" "01000000" "0000000000000000");
    for (QChar c : QStringLiteral("\\data\\run1")) {
        expected += static_cast<char>(c.unicode());
        expected += '\0';
    }
    expected += Hex("0000");
    EXPECT_EQ(calls[0].data.toHex(), expected.toHex());
    EXPECT_TRUE(calls[1].in);
    EXPECT_EQ(calls[1].value, 14);
    EXPECT_EQ(calls[1].index, 42);
    EXPECT_EQ(calls[1].length, 2);
}

TEST(TrelisFilesTest, OpenTokensNeverZero)
{
    Rig rig;
    rig.device.SetDefaultResults(true, true);
    // Three opens from here cross the 16-bit limit: 0xFFFF, then 1 because 0 is skipped, then 2.
    TrelisDriver::sOpenToken = 0xFFFE;
    rig.driver.FSOpen(QStringLiteral("a"), 0, 0, 0);
    rig.driver.FSOpen(QStringLiteral("a"), 0, 0, 0);
    rig.driver.FSOpen(QStringLiteral("a"), 0, 0, 0);
    std::vector<int> tokens;
    for (const auto& call : rig.device.GetVendorCalls(144)) {
        if (call.value == 1)
            tokens.push_back(call.index);
    }
    EXPECT_EQ(tokens, (std::vector<int>{0xFFFF, 1, 2}));
}

TEST(TrelisFilesTest, OpenFailures)
{
    {
        Rig rig;  // the record is refused: no handle request
        EXPECT_EQ(rig.driver.FSOpen(QStringLiteral("x"), 0, 0, 0), 0);
        EXPECT_EQ(rig.device.GetVendorCalls().size(), 1u);
    }
    {
        Rig rig;
        rig.device.AddOutResult(144, 1, FakeUsbDriver::kAny, true);
        // A handle takes two bytes, so a single byte counts as a failure and the open returns 0.
        rig.device.AddInReply(144, 14, FakeUsbDriver::kAny, Hex("07"));
        EXPECT_EQ(rig.driver.FSOpen(QStringLiteral("x"), 0, 0, 0), 0);
    }
    {
        Rig rig;  // a path the record cannot hold is not sent
        rig.device.SetDefaultResults(true, true);
        // 255 characters is the longest path: 28 + 2 x 255 + 2 = 540. One more leaves no room for
        // the closing 0 unit, so both calls give up before sending, although the device would
        // accept the requests.
        EXPECT_EQ(rig.driver.FSOpen(QString(256, QLatin1Char('p')), 0, 0, 0), 0);
        EXPECT_FALSE(rig.driver.FSDelete(QString(256, QLatin1Char('p'))));
        EXPECT_TRUE(rig.device.GetVendorCalls().empty());
        rig.device.AddInReply(144, 14, FakeUsbDriver::kAny, Hex("0300"));
        EXPECT_EQ(rig.driver.FSOpen(QString(255, QLatin1Char('p')), 0, 0, 0), 3);
        EXPECT_EQ(rig.device.GetVendorCalls(144)[0].length, 540);
    }
}

TEST(TrelisFilesTest, FileInfoNeedsThirtyBytes)
{
    const QByteArray record = FileRecord(1, 2, 3, 4096, {'A', 0x00E9, 0x4E2D, 0});
    struct Case
    {
        int count;
        bool ok;
        bool requestOk;
    };
    // Thirty bytes are the fixed 28 plus one name unit; 29 cut that unit in half. In the last case
    // the record is complete but the request fails, and the failure decides.
    for (const Case& c : {Case{29, false, true}, Case{30, true, true}, Case{540, true, true}, Case{540, false, false}}) {
        Rig rig;
        rig.device.AddInReply(144, 9, 5, record.left(c.count), c.requestOk);
        _FSFileInfo info;
        EXPECT_EQ(rig.driver.FSGetFileInfo(5, &info, false, false), c.ok) << c.count;
    }
    Rig rig;
    rig.device.AddInReply(144, 19, 5, record);
    int size = 0, third = 0, first = 0, second = 0;
    QString name;
    // The outputs come in another order than the record: size from offset 12, then the numbers
    // from 8, 0 and 4. The two flags choose the operation: 9 for both false, 18 for the first
    // alone, 19 for both.
    ASSERT_TRUE(rig.driver.FSGetFileInfo(5, &size, &third, &first, &second, &name, true, true));
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(third, 3);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(name, QString::fromUtf16(u"A\u00E9\u002D"));  // only the low byte of each unit

    Rig shortName;
    shortName.device.AddInReply(144, 18, 5, record.left(32));  // the name is cut after two units
    ASSERT_TRUE(shortName.driver.FSGetFileInfo(5, nullptr, nullptr, nullptr, nullptr, &name, true, false));
    EXPECT_EQ(name, QString::fromUtf16(u"A\u00E9"));
    EXPECT_FALSE(shortName.driver.FSGetFileInfo(5, nullptr, false, false));
}

TEST(TrelisFilesTest, DirectoryWalkAndCounts)
{
    Rig rig;
    rig.device.AddInReply(144, 10, 9, Hex("0400"));
    // Replies to the same request are used in order, so the second call gets this short one and
    // returns 0.
    rig.device.AddInReply(144, 10, 9, Hex("05"));
    EXPECT_EQ(rig.driver.FSGetNextFileInDir(9), 4);
    EXPECT_EQ(rig.driver.FSGetNextFileInDir(9), 0);
    rig.device.AddInReply(144, 11, 4, Hex("00100000"));
    rig.device.AddInReply(144, 12, 4, Hex("03000000"));
    rig.device.AddInReply(144, 13, 0, Hex("02000000"));
    EXPECT_EQ(rig.driver.FSGetFreeSpace(4), 4096u);
    EXPECT_EQ(rig.driver.FSGetNumDirFiles(4), 3u);
    EXPECT_EQ(rig.driver.FSGetNumOpenFiles(), 2u);
    EXPECT_EQ(rig.driver.FSGetFreeSpace(5), 0u);  // no rule: the request fails
}

TEST(TrelisFilesTest, SimpleFileRequests)
{
    Rig rig;
    rig.device.SetDefaultResults(true, true);
    unsigned char buffer[8] = {};
    EXPECT_TRUE(rig.driver.FSClose(3));
    EXPECT_TRUE(rig.driver.FSCloseAll());
    EXPECT_TRUE(rig.driver.FSRead(3, buffer, 8, nullptr));
    EXPECT_TRUE(rig.driver.FSWrite(3, "abc", 3));
    EXPECT_TRUE(rig.driver.FSSeek(3, 0x01020304, false));
    EXPECT_TRUE(rig.driver.FSSeek(3, 5, true));
    EXPECT_TRUE(rig.driver.FSDelete(QStringLiteral("\\f")));
    const auto calls = rig.device.GetVendorCalls(144);
    ASSERT_EQ(calls.size(), 7u);
    // The index carries the handle, 3, and is 0 for CloseAll and delete, which take none. The seek
    // flag is not sent as data: false selects value 6, true value 8.
    const int values[] = {2, 3, 4, 5, 6, 8, 15};
    const int indices[] = {3, 0, 3, 3, 3, 3, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(calls[i].value, values[i]);
        EXPECT_EQ(calls[i].index, indices[i]);
    }
    EXPECT_EQ(calls[4].data.toHex(), QByteArray("04030201"));
    EXPECT_EQ(calls[6].data.toHex(), QByteArray("5c0066000000"));
}

TEST(TrelisFilesTest, NewSavedExperimentsMarker)
{
    for (bool remove : {false, true}) {
        Rig rig;
        rig.device.SetDefaultResults(false, true);
        rig.device.AddInReply(144, 14, FakeUsbDriver::kAny, Hex("0900"));
        EXPECT_TRUE(rig.driver.CheckNewSavedExperiments(remove));
        const auto calls = rig.device.GetVendorCalls(144);
        ASSERT_EQ(calls.size(), remove ? 4u : 3u);
        EXPECT_EQ(calls[0].length, 30 + 2 * 21);
        // The handle is closed before the file is deleted. The delete sends the bare path without
        // the 28-byte fixed part: 2 x 21 + 2 = 44 bytes.
        EXPECT_EQ(calls[2].value, 2);
        EXPECT_EQ(calls[2].index, 9);
        if (remove) {
            EXPECT_EQ(calls[3].value, 15);
            EXPECT_EQ(calls[3].data.size(), 44);
        }
    }
    Rig none;
    none.device.SetDefaultResults(false, true);
    // Handle 0 means the file could not be opened, so neither a close nor a delete follows.
    none.device.AddInReply(144, 14, FakeUsbDriver::kAny, Hex("0000"));
    EXPECT_FALSE(none.driver.CheckNewSavedExperiments(true));
    EXPECT_EQ(none.device.GetVendorCalls().size(), 2u);
}

TEST(TrelisFilesTest, LoggedFiles)
{
    Rig rig;
    rig.device.SetDefaultResults(false, true);
    rig.device.AddInReply(133, 0, 0, Hex("03000500"));
    rig.device.AddInReply(134, 2, 0, Hex("00010000"));
    rig.device.AddInReply(136, 2, 0, QByteArray("data"));
    // Deleting is an IN request without data. IN requests fail by default in this test, so the
    // empty reply is what lets it succeed.
    rig.device.AddInReply(137, 2, 0, QByteArray());
    unsigned short counts[2] = {};
    EXPECT_TRUE(rig.driver.GetLogFileCounts(counts, 2));
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(counts[1], 5);
    int size = 0;
    EXPECT_TRUE(rig.driver.GetLogFileSize(2, &size));
    EXPECT_EQ(size, 256);
    EXPECT_TRUE(rig.driver.SetLogFilePosition(2, 100, 1));
    char data[8] = {};
    int received = 0;
    EXPECT_TRUE(rig.driver.ReadLogFile(2, data, 8, &received));
    EXPECT_EQ(received, 4);
    EXPECT_TRUE(rig.driver.DeleteLogFile(2));
    const auto position = rig.device.GetVendorCalls(135);
    ASSERT_EQ(position.size(), 1u);
    EXPECT_EQ(position[0].value, 2);
    EXPECT_EQ(position[0].index, 1);
    EXPECT_EQ(position[0].data.toHex(), QByteArray("64000000"));
    EXPECT_EQ(rig.device.GetVendorCalls(133)[0].length, 4);
}

TEST(TrelisFilesTest, LoggerTime)
{
    Rig rig;
    rig.device.SetDefaultResults(false, true);
    EXPECT_TRUE(rig.driver.SetLoggerTime(7, 0x01020304, 0x0506, -2, 0x0708));
    const auto set = rig.device.GetVendorCalls(139);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].value, 7);
    // The last argument, 0x0708, goes out before -2, so the order on the wire differs from the
    // order of the arguments.
    EXPECT_EQ(set[0].data.toHex(), QByteArray("040302010605" "0807" "feffffff"));

    struct Case
    {
        QByteArray reply;
        bool ok;
        bool full;
    };
    const QByteArray record = Hex("04030201060508 07feffffff");
    // Twelve bytes fill all four outputs. Six hold only the time and the first short, and the
    // other two outputs keep the caller's 22 and 11. Eight match neither layout and are refused.
    for (const Case& c : {Case{record, true, true}, Case{record.left(6), true, false}, Case{record.left(8), false, false}}) {
        Rig r;
        r.device.AddInReply(139, 0, 0, c.reply);
        unsigned long time = 0;
        unsigned short a = 0;
        int cc = 11;
        int b = 22;
        EXPECT_EQ(r.driver.GetLoggerTime(&time, &a, &cc, &b), c.ok) << c.reply.size();
        if (c.ok) {
            EXPECT_EQ(time, 0x01020304u);
            EXPECT_EQ(a, 0x0506);
        }
        EXPECT_EQ(b, c.full ? 0x0708 : 22);
        EXPECT_EQ(cc, c.full ? -2 : 11);
    }
    Rig r;
    r.device.AddInReply(139, 0, 0, record);
    unsigned long time = 0;
    // The complete record is available, so the null outputs alone cause the refusal.
    EXPECT_FALSE(r.driver.GetLoggerTime(&time, nullptr, nullptr, nullptr));
}
