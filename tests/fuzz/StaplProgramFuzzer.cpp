// Runs arbitrary STAPL program text through the player's command line onto
// a fake link's test access port: every statement the interpreter accepts,
// the JTAG layer's moves and scans, the block transfers and their TDO reads.
//
// Input: a flags byte (bit 0: a fixed 8 KB workspace, bit 1: single clocks
// instead of blocks, bit 2: the VERIFY action instead of PROGRAM, bit 3:
// verbose), then the program text. Inputs whose numbers have more than three
// digits or that hold more than four CALLs are skipped, so that one input
// clocks a bounded number of cycles.
#include "Firmware/FakeTrelisUsbDevice.h"
#include "Stapl/CJam.h"
#include "Trelis/TrelisDriver.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kMaxProgram = 2048;
constexpr int kMaxDigits = 3;
constexpr int kMaxCalls = 4;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void QuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Decimal numbers (not literals or names) of at most kMaxDigits digits.
bool WorkIsBounded(const QByteArray& text)
{
    for (int i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text.at(i));
        if (c == '$' || c == '#' || std::isalpha(c) || c == '_') {
            for (++i; i < text.size() && (std::isalnum(static_cast<unsigned char>(text.at(i))) || text.at(i) == '_'); ++i) {
            }
        } else if (std::isdigit(c)) {
            const int start = i;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text.at(i))))
                ++i;
            if (i - start > kMaxDigits)
                return false;
        } else {
            ++i;
        }
    }
    return text.toUpper().count("CALL") <= kMaxCalls;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir* folder = [] {
        qInstallMessageHandler(QuietMessages);
        return new QTemporaryDir;
    }();
    if (size < 1 || size - 1 > kMaxProgram)
        return 0;
    const int flags = data[0];
    const QByteArray text(reinterpret_cast<const char*>(data + 1), int(size - 1));
    if (!WorkIsBounded(text))
        return 0;

    const QString path = folder->path() + QStringLiteral("/program.jam");
    {
        QFile file(path);
        Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Check(file.write(text) == text.size());
    }

    FakeTrelisUsbDevice device(FakeTrelisUsbDevice::Config(), 0x0945, 2);
    TrelisDriver driver(false);
    driver.mUsbDriver = &device.Usb();
    CJam jam(nullptr, &driver);
    jam.SetSleepFunction([](unsigned int) {});
    jam.mExpectedBlocks = 820;
    jam.mBlockMode = (flags & 2) == 0;

    std::vector<QByteArray> arguments{"exe"};
    if (flags & 1)
        arguments.push_back("-m8192");
    if (flags & 8)
        arguments.push_back("-v");
    arguments.push_back((flags & 4) ? "-aVERIFY" : "-aPROGRAM");
    arguments.push_back(QFile::encodeName(path));
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    const std::pair<int, int> result = jam.JAMmain(int(argv.size()), argv.data());

    const int run = result.first;
    Check(run == 0 || (run > 100 && run <= 122) || run > 200);
    Check(run != 0 || result.second == 0);
    Check(run < 200 || result.second == run - 200);
    Check(jam.mImage == nullptr && jam.mWorkspace == nullptr);
    Check(jam.mLinkOk);
    driver.mUsbDriver = nullptr;
    return 0;
}
