// A 0xB0000-byte Intel HEX image (45,056 records of 16 bytes) read with fill
// and prepared for the radio module, against a hand loop over the same file.
#include "BenchCompare.h"

#include "Files/TorvuFirmwareFile.h"
#include "Programmer/TrelisProgrammer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Writes an Intel HEX file of known bytes to a temporary folder and times two ways of turning it
// into a radio module image. Product goes through TorvuFirmwareFile and TrelisProgrammer, while
// HandLoop decodes the records itself and puts its own header before the bytes. Data() creates the
// file on first use and keeps it for the check and both benchmarks. The check requires identical
// results whose body equals the bytes the file was made from.
constexpr unsigned int kImageSize = 0xB0000;
constexpr int kRecordBytes = 16;

// Drops the reader's per-file log line so that it does not time the terminal.
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

QByteArray Record(int type, unsigned int offset, const unsigned char* data, int n)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray line(":");
    unsigned int sum = unsigned(n) + (offset >> 8) + (offset & 0xFF) + unsigned(type);
    const auto put = [&](unsigned int byte) {
        line.append(kHex[(byte >> 4) & 15]);
        line.append(kHex[byte & 15]);
    };
    put(unsigned(n));
    put(offset >> 8);
    put(offset & 0xFF);
    put(unsigned(type));
    for (int i = 0; i < n; ++i) {
        put(data[i]);
        sum += data[i];
    }
    // The checksum makes all bytes of the record add up to 0 modulo 256. For the end record (n =
    // 0, offset 0, type 1) the sum is 1, so the line reads ":00000001FF".
    put((0x100 - (sum & 0xFF)) & 0xFF);
    line.append("\r\n");
    return line;
}

struct Fixture
{
    Fixture()
    {
        qInstallMessageHandler(&QuietHandler);
        bytes.resize(kImageSize);
        // The product wraps at 32 bits and its top byte is kept: i = 1 gives 0x9E, i = 2 gives
        // 0x3C. The content is the same on every run.
        for (unsigned int i = 0; i < kImageSize; ++i)
            bytes[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
        QByteArray text;
        // A full data record takes 45 characters: the colon, 8 header digits, 32 data digits, 2
        // checksum digits, CR and LF.
        text.reserve(int(kImageSize / kRecordBytes) * 45);
        for (unsigned int a = 0; a < kImageSize; a += kRecordBytes) {
            // A data record has room for 16 address bits, so each 64 KB step first gets a type 4
            // record with the upper half: at 0x10000 its bytes are 00 01.
            if ((a & 0xFFFF) == 0) {
                const unsigned char upper[2] = {static_cast<unsigned char>(a >> 24), static_cast<unsigned char>(a >> 16)};
                text += Record(4, 0, upper, 2);
            }
            text += Record(0, a & 0xFFFF, bytes.data() + a, kRecordBytes);
        }
        text += Record(1, 0, nullptr, 0);
        path = folder.path() + QStringLiteral("/radio.hex");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }

    QTemporaryDir folder;
    QString path;
    std::vector<unsigned char> bytes;
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

int Nibble(char c)
{
    // The mask 0xDF turns lower case into upper: 'b' becomes 'B', which gives 11. The caller must
    // pass a hex digit.
    return c <= '9' ? c - '0' : (c & 0xDF) - 'A' + 10;
}

int Byte(const char* p)
{
    return (Nibble(p[0]) << 4) | Nibble(p[1]);
}

// The hand loop: the file read whole, fixed-format records decoded into a
// preallocated buffer, then the radio routine's extension, word sum and header.
QByteArray HandLoop(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray text = file.readAll();
    std::vector<unsigned char> image(kImageSize + 256, 0xFF);
    unsigned int base = 0;
    unsigned int highest = 0;
    const char* p = text.constData();
    const char* end = p + text.size();
    while (p < end) {
        if (*p != ':') {
            ++p;
            continue;
        }
        const int n = Byte(p + 1);
        const unsigned int offset = unsigned(Byte(p + 3) << 8) | unsigned(Byte(p + 5));
        const int type = Byte(p + 7);
        const char* d = p + 9;
        if (type == 0) {
            const unsigned int address = base + offset;
            // A record reaching beyond the image is left out whole, so highest never exceeds
            // kImageSize.
            if (address + unsigned(n) <= kImageSize) {
                for (int i = 0; i < n; ++i)
                    image[address + unsigned(i)] = static_cast<unsigned char>(Byte(d + 2 * i));
                highest = std::max(highest, address + unsigned(n));
            }
        } else if (type == 4) {
            base = unsigned(Byte(d) << 24) | unsigned(Byte(d + 2) << 16);
        }
        // Steps over the data and the two checksum digits; the search for ':' at the top of the
        // loop then passes the line break.
        p = d + 2 * n + 2;
    }
    image.resize(highest);
    // Pads to whole 32-bit words, because the sum below takes 4 bytes at a time. An image of
    // 0xB0000 bytes needs no padding.
    while (image.size() % 4)
        image.push_back(0xFF);
    std::uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= image.size(); i += 4)
        sum += std::uint32_t(image[i]) | (std::uint32_t(image[i + 1]) << 8) | (std::uint32_t(image[i + 2]) << 16)
             | (std::uint32_t(image[i + 3]) << 24);
    // The 16 header bytes start as zero and bytes 4 to 7 stay so. Numbers go in low byte first:
    // the size 0xB0000 becomes 00 00 0B 00.
    QByteArray data(16, '\0');
    const auto put = [&data](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put(0, 0xA965E24Du);
    put(8, std::uint32_t(image.size()));
    put(12, ~sum);
    data.append(reinterpret_cast<const char*>(image.data()), int(image.size()));
    return data;
}

QByteArray Product(const QString& path)
{
    TorvuFirmwareFile file;
    if (!file.ReadFirmwareFromFile(path, 0, kImageSize, 0xFF))
        return QByteArray();
    QByteArray image = file.mImage;
    return TrelisProgrammer::PrepareBleModuleImage(image, false);
}

} // namespace

OSTRANA_BENCH_CHECK("the radio image read from HEX equals the hand loop's")
{
    const QByteArray ours = Product(Data().path);
    const QByteArray plain = HandLoop(Data().path);
    // Emptiness is tested first because both functions return an empty array when the file cannot
    // be read, and two failures would compare equal. The comparison with the fixture's bytes
    // catches a mistake that both decoders share.
    if (ours.isEmpty() || ours != plain || ours.size() != int(kImageSize) + 16 ||
        std::memcmp(ours.constData() + 16, Data().bytes.data(), kImageSize) != 0) {
        std::fprintf(stderr, "images differ: %d and %d bytes\n", int(ours.size()), int(plain.size()));
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    Product(Data().path);
    std::fprintf(stderr, "one read and preparation: %.2f ms\n", timer.nsecsElapsed() / 1e6);
    return true;
}

static void RadioHexImage_Baseline(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(HandLoop(Data().path));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(RadioHexImage_Baseline)->Name("RadioHexImage720KB/Baseline")->Unit(benchmark::kMillisecond);

static void RadioHexImage_Ostrana(benchmark::State& state)
{
    for (auto _ : state) {
        // Opening and reading the file is part of every iteration, as it is for the hand loop.
        benchmark::DoNotOptimize(Product(Data().path));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(RadioHexImage_Ostrana)->Name("RadioHexImage720KB/Ostrana")->Unit(benchmark::kMillisecond);
