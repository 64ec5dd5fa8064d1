/*
 * Runs small STAPL programs through CJam on a fake USB link with a simulated test access port, and
 * checks result codes, log lines and the exact clocks sent. The tests build a Player, write the
 * program text into its temporary folder, call Run and then read what the device, the TAP and the
 * log capture recorded. A Player keeps its state between runs, so a test that runs twice has to
 * clear or offset the old records. The last test instead drives CJamCommon directly to see how
 * counted blocks become percent reports.
 */
#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "Firmware/FakeTrelisUsbDevice.h"
#include "LogCapture.h"
#include "Stapl/CJam.h"
#include "Trelis/TrelisDriver.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareMgr.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Identifies the part, writes 0xBEEF into register 2 (PROGRAM) or checks
// it (VERIFY).
const char kProgram[] = "NOTE \"DEVICE\" \"TEST\";\n"
                        "ACTION PROGRAM \"Write\" = P_ID, P_WRITE;\n"
                        "ACTION VERIFY = P_ID, P_CHECK;\n"
                        "BOOLEAN id[32];\n"
                        "BOOLEAN ok;\n"
                        "PROCEDURE P_ID;\n"
                        "  IRSCAN 8, $06;\n"
                        "  DRSCAN 32, $00000000, CAPTURE id, COMPARE $1234509D, $FFFFFFFF, ok;\n"
                        "  IF !ok THEN EXIT 2; ' not the expected part\n"
                        "ENDPROC;\n"
                        "PROCEDURE P_WRITE;\n"
                        "  IRSCAN 8, $02;\n"
                        "  DRSCAN 16, $BEEF;\n"
                        "  WAIT IDLE, 3 CYCLES, 10 USEC;\n"
                        "ENDPROC;\n"
                        "PROCEDURE P_CHECK;\n"
                        "  IRSCAN 8, $02;\n"
                        "  DRSCAN 16, $0000, COMPARE $BEEF, $FFFF, ok;\n"
                        "  IF !ok THEN EXIT 6;\n"
                        "  EXIT 0;\n"
                        "ENDPROC;\n";

// The TMS values of the TAP moves of the layer, first clock first.
const QString kReset = QStringLiteral("111110");
QString IrScan(int bits) // from IDLE back to IDLE
{
    // From IDLE, 1100 walks through Select-DR, Select-IR and Capture-IR into Shift-IR. The last
    // bit goes out with TMS 1, which leaves the shift state, so 8 bits give seven zeros and a one.
    // The closing 0110 passes Pause, Exit2 and Update back to IDLE.
    return QStringLiteral("1100") + QString(bits - 1, QLatin1Char('0')) + QStringLiteral("1") + QStringLiteral("0110");
}
// One leading 1 fewer than IrScan, because the DR states branch off directly at Select-DR; the
// rest of the path is the same.
QString DrScan(int bits)
{
    return QStringLiteral("100") + QString(bits - 1, QLatin1Char('0')) + QStringLiteral("1") + QStringLiteral("0110");
}

// CRC-16/CCITT with start value 0xFFFF.
unsigned short Crc(const QByteArray& text)
{
    unsigned int crc = 0xFFFF;
    for (char c : text) {
        crc ^= unsigned(quint8(c)) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
    }
    // The loop does not mask crc to 16 bits. Bits shifted past bit 15 never come back down, so
    // cutting them off once here is enough.
    return static_cast<unsigned short>(crc);
}

// A player on a wired driver of a fake link with a test access port.
struct Player
{
    // The members are built in declared order, so device and driver exist before jam takes the
    // driver's address. Requested pauses are added up in waited and not slept.
    Player() : device(FakeTrelisUsbDevice::Config(), 0x0945, 2), driver(false), jam(nullptr, &driver)
    {
        driver.mUsbDriver = &device.Usb();
        jam.SetSleepFunction([this](unsigned int ms) { waited += int(ms); });
    }
    ~Player() { driver.mUsbDriver = nullptr; }

    QString Write(const QByteArray& text, const QString& name = QStringLiteral("test.jam"))
    {
        const QString path = folder.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    // Puts a dummy program name in front of the arguments. In the result, first is the player's
    // status and second the program's exit code: EXIT 6 gives {206, 6}, an undefined symbol {105,
    // 0} and a refused command line {1, 0}.
    std::pair<int, int> Run(const QStringList& arguments)
    {
        std::vector<QByteArray> bytes{"exe"};
        for (const QString& argument : arguments)
            bytes.push_back(QFile::encodeName(argument));
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        return jam.JAMmain(int(argv.size()), argv.data());
    }
    std::pair<int, int> Run(const char* action, const QString& path)
    {
        return Run({QString::fromLatin1(action), path});
    }

    QTemporaryDir folder;
    FakeTrelisUsbDevice device;
    TrelisDriver driver;
    CJam jam;
    int waited = 0;
};

using Result = std::pair<int, int>;

TEST(StaplPlayer, ArgumentsPickTheActionAndRefuseTheRest)
{
    Player player;
    const QString path = player.Write(kProgram);
    const QString missing = player.folder.path() + "/none.jam";
    // One Player serves all rows, so the TAP register carries over. The VERIFY rows expect exit
    // code 6 because nothing is written yet. They have to stay above the row with -dok=1, the
    // first that runs PROGRAM to its end, or they would find BEEF and return 0.
    const struct
    {
        QStringList arguments;
        Result result;
        QString line; // logged once
    } cases[] = {
        {{}, {1, 0}, "Usage:  jam [-h] [-v] [-d<var=val>] [-m<mem>] <filename>"},
        {{"-aVERIFY", path}, {206, 6}, "Exit code = 6 ... Device verify failure"},
        {{"-A\"VERIFY", path}, {206, 6}, "Exit code = 6 ... Device verify failure"},
        {{"-aPROGRAM", path, path}, {1, 0}, "Illegal argument: \"" + path + "\""},
        {{"-x", path}, {1, 0}, "Illegal argument: \"-x\""},
        {{"-m0", "-aPROGRAM", path}, {1, 0}, "Illegal argument: \"-m0\""},
        {{"-m12k", "-aPROGRAM", path}, {1, 0}, "Illegal argument: \"-m12k\""},
        {{"-h", "-aPROGRAM", path}, {1, 0}, "        -m : fixed memory buffer size in bytes"},
        {{"-aPROGRAM"}, {1, 0}, "        -a : action name"},
        {{"-aPROGRAM", missing}, {1, 0}, "Error: can't access file \"" + missing + "\""},
        {{"-aERASE", path}, {105, 0}, "Error on line 0: undefined symbol.\nProgram terminated."},
        {{"-dok=1", "-aPROGRAM", path}, {0, 0}, "Exit code = 0 ... Success"},
        {{"-dok", "-aPROGRAM", path}, {103, 0}, "Error on line 0: syntax error.\nProgram terminated."},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(player.Run(c.arguments), c.result) << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(log.Count(c.line), 1) << qPrintable(c.arguments.join(' ')) << "\n"
                                        << qPrintable(log.Lines().join('\n'));
        EXPECT_EQ(log.Lines().value(0), "Jam (STAPL) Player Version 2.12");
    }
}

TEST(StaplPlayer, ASubsetProgramScansTheTapAlongExactPaths)
{
    Player player;
    const QString path = player.Write(kProgram);
    EXPECT_EQ(player.Run("-aVERIFY", path), Result(206, 6)) << "nothing written yet";
    // The leftovers of the VERIFY run are cleared so that the counts below belong to the PROGRAM
    // run alone. The transfer list is not cleared; its length is noted and mid(earlier) cuts out
    // the new part.
    player.device.Tap().ClearRecords();
    player.jam.mBlockCounter = 0;
    const int earlier = player.device.JtagTransfers().size();
    player.waited = 0;

    EXPECT_EQ(player.Run("-aPROGRAM", path), Result(0, 0));
    // From an unknown state: reset, one clock in IDLE, the scans, three wait
    // clocks, and the reset when the program ends.
    EXPECT_EQ(player.device.Tap().Tms(),
              kReset + "0" + IrScan(8) + DrScan(32) + IrScan(8) + DrScan(16) + "000" + kReset);
    EXPECT_EQ(player.device.Tap().Updates(),
              (QStringList{"IR 0x6", "DR 6: 00000000", "IR 0x2", "DR 2: BEEF"}));
    // Each reset is one block. Each of the four scans takes one block into the shift state and one
    // for the data, so 2 + 4 * 2 = 10.
    EXPECT_EQ(player.jam.mBlockCounter, 10) << "two resets, two blocks a scan";
    EXPECT_TRUE(player.jam.mLinkOk);
    EXPECT_EQ(player.device.Tap().GetState(), FakeJtagTap::Idle);
    const QStringList transfers = player.device.JtagTransfers().mid(earlier);
    EXPECT_TRUE(transfers.contains("block 32"));
    // Sent singly are the clock in IDLE, the closing 0110 of each of the four scans and the three
    // WAIT cycles: 1 + 16 + 3 = 20.
    EXPECT_EQ(transfers.count("bit"), 1 + 4 * 4 + 3);
    EXPECT_EQ(player.waited, transfers.size()) << "1 ms after every transfer";

    EXPECT_EQ(player.Run("-aVERIFY", path), Result(0, 0)) << "the register reads back";
}

TEST(StaplPlayer, AFailedCompareExitsWithTheProgramsCode)
{
    Player player;
    QByteArray program = kProgram;
    // The fake part still answers 1234509D, so the changed digit clears ok and P_ID reaches EXIT 2
    // before P_WRITE can scan IR 0x2.
    program.replace("$1234509D", "$1234509E");
    LogCapture log;
    EXPECT_EQ(player.Run("-aPROGRAM", player.Write(program)), Result(202, 2));
    EXPECT_EQ(log.Count("Exit code = 2 ... Unrecognized device"), 1);
    EXPECT_EQ(player.device.Tap().Updates(), (QStringList{"IR 0x6", "DR 6: 00000000"})) << "stopped at the exit";
}

TEST(StaplPlayer, PaddingAndStopStatesShapeTheScans)
{
    Player player;
    // Padding lengthens the shift but not the register: 2 + 8 bits make the block of 10 and 3 + 16
    // the block of 19. DRSTOP DRPAUSE ends the data scan with TMS 10, Exit1 and Pause, and STATE
    // IDLE then adds 110 for Exit2, Update and IDLE. Without that statement the update would not
    // come from this path.
    const QByteArray program = "ACTION A = P;\n"
                               "PROCEDURE P;\n"
                               "  PREIR 2;\n"
                               "  IRSCAN 8, $02;\n"
                               "  PREDR 3, #101;\n"
                               "  DRSTOP DRPAUSE;\n"
                               "  DRSCAN 16, $BEEF;\n"
                               "  STATE IDLE;\n"
                               "ENDPROC;\n";
    EXPECT_EQ(player.Run("-aA", player.Write(program)), Result(0, 0));
    const QStringList transfers = player.device.JtagTransfers();
    EXPECT_TRUE(transfers.contains("block 10")) << "two padding bits before the instruction";
    EXPECT_TRUE(transfers.contains("block 19"));
    EXPECT_EQ(player.device.Tap().Updates(), (QStringList{"IR 0x2", "DR 2: BEEF"}))
            << "the padding falls out of the register";
    // The DR scan stays in DRPAUSE; STATE IDLE updates on its way.
    EXPECT_EQ(player.device.Tap().Tms(),
              kReset + "0" + "1100" + QString(9, '0') + "10110" + "100" + QString(18, '0') + "10" + "110" + kReset);
}

TEST(StaplPlayer, BitModeClocksTheSamePathOneByOne)
{
    Player blocks;
    EXPECT_EQ(blocks.Run("-aPROGRAM", blocks.Write(kProgram)), Result(0, 0));
    Player bits;
    // With block mode off, resets and scans go out clock by clock too. The TAP has to see the same
    // path; only the kind of transfer differs.
    bits.jam.mBlockMode = false;
    EXPECT_EQ(bits.Run("-aPROGRAM", bits.Write(kProgram)), Result(0, 0));
    EXPECT_EQ(bits.device.Tap().Tms(), blocks.device.Tap().Tms());
    EXPECT_EQ(bits.device.Tap().Updates(), blocks.device.Tap().Updates());
    const QStringList transfers = bits.device.JtagTransfers();
    EXPECT_EQ(QSet<QString>(transfers.begin(), transfers.end()), QSet<QString>{"bit"});
    EXPECT_EQ(bits.jam.mBlockCounter, 0);
}

TEST(StaplPlayer, StatementsOutsideTheSubsetStopBeforeTheTapIsTouched)
{
    const struct
    {
        const char* statement;
        Result result;
        const char* text;
    } cases[] = {
        {"PRINT \"hello\";", {121, 0}, "illegal instruction code"},
        {"FOR i = 0 TO 3;", {121, 0}, "illegal instruction code"},
        {"LET ok = 1;", {121, 0}, "illegal instruction code"},
        {"IF ok THEN CALL P;", {121, 0}, "illegal instruction code"},
        {"DRSCAN 8, @1A2B;", {103, 0}, "syntax error"},
        {"DRSCAN 8, $1FF;", {111, 0}, "bounds error"},
        {"IRSCAN 8, $06, CAPTURE ok;", {112, 0}, "type mismatch"},
        {"CALL MISSING;", {105, 0}, "undefined symbol"},
        {"WAIT DRSHIFT, 3 CYCLES;", {103, 0}, "syntax error"},
        {"EXIT 99999999999;", {107, 0}, "integer overflow"},
    };
    for (const auto& c : cases) {
        Player player;
        const QByteArray program = QByteArray("ACTION A = P;\nBOOLEAN ok;\nPROCEDURE P;\n") + c.statement
                                 + "\nENDPROC;\n";
        LogCapture log;
        EXPECT_EQ(player.Run("-aA", player.Write(program)), c.result) << c.statement;
        EXPECT_EQ(log.Count(QStringLiteral("Error on line 4: %1.\nProgram terminated.").arg(c.text)), 1)
                << c.statement << "\n" << qPrintable(log.Lines().join('\n'));
        EXPECT_TRUE(player.device.JtagTransfers().isEmpty()) << "the TAP is untouched: " << c.statement;
    }

    // A top-level data block and an unterminated procedure.
    Player data;
    EXPECT_EQ(data.Run("-aA", data.Write("ACTION A = P;\nDATA D;\nENDDATA;\n")), Result(121, 0));
    Player open;
    LogCapture log;
    EXPECT_EQ(open.Run("-aA", open.Write("ACTION A = P;\n\nPROCEDURE P;\nEXIT 0;\n")), Result(104, 0));
    EXPECT_EQ(log.Count("Error on line 3: unexpected end of file.\nProgram terminated."), 1);
}

TEST(StaplPlayer, TheCrcIsCheckedButAMismatchStillRuns)
{
    EXPECT_EQ(Crc("123456789"), 0x29B1) << "the CRC-16/CCITT check value";
    // The checksum covers the text in front of the CRC statement, its last newline included, so
    // body serves both for the calculation and as the start of each file.
    const QByteArray body = QByteArray(kProgram);
    const QString crc = QString::asprintf("%04X", Crc(body));

    Player matched;
    LogCapture verbose;
    EXPECT_EQ(matched.Run({"-v", "-aPROGRAM", matched.Write(body + "CRC " + crc.toLatin1() + ";\n")}), Result(0, 0));
    EXPECT_EQ(verbose.Count("CRC matched: CRC value = " + crc), 1);
    EXPECT_EQ(verbose.Count("NOTE \"DEVICE\" = \"TEST\""), 1);
    // A loaded machine may take a second or more.
    EXPECT_EQ(verbose.Lines().filter(QRegularExpression("^Elapsed time = \\d\\d:\\d\\d:\\d\\d$")).size(), 1);

    Player mismatched;
    LogCapture log;
    EXPECT_EQ(mismatched.Run("-aPROGRAM", mismatched.Write(body + "CRC 0000;\n")), Result(0, 0));
    EXPECT_EQ(log.Count("CRC mismatch: expected 0000, actual " + crc), 1);
    EXPECT_EQ(mismatched.device.Tap().Updates().size(), 4) << "the program ran";

    Player none;
    LogCapture quiet;
    EXPECT_EQ(none.Run({"-v", "-aPROGRAM", none.Write(body)}), Result(0, 0));
    EXPECT_EQ(quiet.Count("Expected CRC not found, actual CRC value = " + crc), 1);
}

TEST(StaplPlayer, AFixedWorkspaceLimitsTheScans)
{
    // Only the data scan limit is tried from both sides: with -m8192, 2048 bits fit and 2049 do
    // not, while 2049 pass without the option. No scan follows PREDR 1025, so the padding
    // statement itself is what fails.
    const struct
    {
        const char* statement;
        bool fixed;
        Result result;
    } cases[] = {
        {"DRSCAN 2048, $0;", true, {0, 0}},
        {"DRSCAN 2049, $0;", true, {101, 0}},
        {"DRSCAN 2049, $0;", false, {0, 0}},
        {"IRSCAN 513, $0;", true, {101, 0}},
        {"PREDR 1025;", true, {101, 0}},
        {"PREIR 256;", true, {0, 0}},
    };
    for (const auto& c : cases) {
        Player player;
        const QByteArray program = QByteArray("ACTION A = P;\nPROCEDURE P;\n") + c.statement + "\nENDPROC;\n";
        QStringList arguments{"-aA", player.Write(program)};
        if (c.fixed)
            arguments.prepend("-m8192");
        EXPECT_EQ(player.Run(arguments), c.result) << c.statement << (c.fixed ? " fixed" : "");
    }
}

TEST(StaplPlayer, AFailedTransferSkipsTheRestAndReadsZeros)
{
    Player player;
    const QString path = player.Write(kProgram);
    // The reset, the clock in IDLE, then the entry block of the instruction scan fails.
    player.device.FailAtRequest(3);
    // Zeros differ from $1234509D under the full mask, so a lost link ends in the same EXIT 2 as a
    // wrong part. mLinkOk is what tells the two apart.
    EXPECT_EQ(player.Run("-aPROGRAM", path), Result(202, 2)) << "the id reads as zeros";
    EXPECT_FALSE(player.jam.mLinkOk);
    EXPECT_EQ(player.device.RequestCount(), 3) << "nothing sent after the failure";
    EXPECT_GT(player.waited, 3) << "the skipped transfers still pause";
}

class PercentWatcher : public ZEventHandlerHost
{
public:
    explicit PercentWatcher(TorvuFirmwareMgr& manager)
    {
        manager.UpgradeStatus.Subscribe(ZOneArgDelegate<PercentWatcher, PercentWatcher, TorvuFirmwareUpgradeStatusEventArgs&>(
                this, &PercentWatcher::OnStatus));
    }
    void OnStatus(TorvuFirmwareUpgradeStatusEventArgs& status) { mPercents.push_back(status.mPercent); }
    std::vector<int> mPercents;
};

TEST(StaplPlayer, BlocksAreReportedInStepsAboveFivePercent)
{
    TorvuFirmwareMgr manager;
    PercentWatcher watcher(manager);
    TorvuFirmwareDevice record(&manager);
    record.SetSleepFunction([](unsigned int) {});
    // With a null driver nothing is sent, but the blocks are still counted, which is all the
    // reports need.
    CJamCommon common(&record, nullptr);
    // A report is due once the whole percent is more than 5 above the last one. Block 49 of 820
    // stands at 5 and block 50 at 5000 / 820 = 6, so the reports run 6, 12 and on to 96. The next
    // would be 102, so the last blocks raise nothing.
    common.mExpectedBlocks = 820;
    unsigned char bits[1] = {};
    for (int i = 0; i < 820; ++i)
        common.jam_jtag_block_io(1, bits, bits, nullptr);
    std::vector<int> expected;
    for (int p = 6; p <= 96; p += 6)
        expected.push_back(p);
    EXPECT_EQ(watcher.mPercents, expected);

    // A new run starts counting again.
    watcher.mPercents.clear();
    // Clearing the counter alone has to restart the reports, though the last one stood at 96. The
    // 50 blocks below are the fewest that reach 6 percent.
    common.mBlockCounter = 0;
    for (int i = 0; i < 50; ++i)
        common.jam_jtag_block_io(1, bits, bits, nullptr);
    EXPECT_EQ(watcher.mPercents, std::vector<int>{6});

    CJamCommon unexpected(&record, nullptr);
    watcher.mPercents.clear();
    unexpected.jam_jtag_block_io(1, bits, bits, nullptr);
    EXPECT_TRUE(watcher.mPercents.empty()) << "without an expected count nothing is reported";
    EXPECT_EQ(unexpected.jam_jtag_io(1, 1), 0) << "nothing sent reads 0";
}

} // namespace
