// Runs a script of reads over a block: the first byte gives the script's
// length, the script bytes pick the reads (and their lengths), the rest is the
// block, copied to a heap buffer of its exact size so that any access beyond
// it is caught.
#include "Codecs/CMemParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Stops with abort rather than assert, so a broken rule ends the run as a crash even when NDEBUG
// is defined.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Takes 0 to 63 script bytes, capped at what follows the first byte. With data[0] = 70 and
    // size = 4, 70 % 64 = 6 is cut to 3 and the block is empty. The size check above keeps size -
    // 1 from wrapping.
    const size_t scriptLength = data[0] % 64 < size - 1 ? data[0] % 64 : size - 1;
    const uint8_t* script = data + 1;
    const size_t blockSize = size - 1 - scriptLength;
    unsigned char* block = new unsigned char[blockSize ? blockSize : 1];
    if (blockSize)
        std::memcpy(block, script + scriptLength, blockSize);

    // An empty block is passed as null with length 0, so the reads are also tried without any
    // memory behind them.
    CMemParser parser(blockSize ? block : nullptr, long(blockSize));
    std::vector<char> bytes(512);
    std::vector<wchar_t> wide(512);
    QString text;
    for (size_t i = 0; i < scriptLength; ++i) {
        // One byte sets both the read and its length, which works out as op - 16: op 21 picks case
        // 8 (21 % 13) with length 5, op 8 the same case with length -8.
        const uint8_t op = script[i];
        // Lengths from -16 to 239, so negative ones are tried too.
        const int length = int(op >> 4) * 16 - 16 + int(op & 0x0F);
        unsigned char* before = parser.mCurrent;
        const qint64 flag = parser.mOverflow;
        switch (op % 13) {
        case 0: Check(parser.ReadUINT1() <= 0xFFu); break;
        case 1: Check(parser.ReadUINT2() <= 0xFFFFu); break;
        case 2: parser.ReadUINT4(); break;
        case 3: parser.ReadFixed(); break;
        case 4: parser.ReadFloat(); break;
        case 5: parser.ReadDouble(); break;
        case 6: {
            const int n = parser.GetStringLength();
            // The length may equal the bytes left but not exceed them, and measuring must not move
            // the position.
            Check(n >= 0 && n < parser.mEnd - parser.mCurrent + 1);
            Check(parser.mCurrent == before);
            break;
        }
        case 7: {
            const int n = parser.GetStringLengthW();
            // Counts two bytes a character whatever the size of wchar_t: 5 bytes left allow at
            // most 2.
            Check(n >= 0 && 2 * qint64(n) <= parser.mEnd - parser.mCurrent);
            Check(parser.mCurrent == before);
            break;
        }
        case 8: {
            const int capacity = length < int(bytes.size()) ? length : int(bytes.size());
            parser.ReadString(bytes.data(), capacity);
            // A capacity of zero or less leaves no room for a terminator, and a negative one would
            // become a huge size_t.
            if (capacity > 0)
                Check(std::memchr(bytes.data(), 0, size_t(capacity)) != nullptr);
            break;
        }
        case 9: {
            const int capacity = length < int(wide.size()) ? length : int(wide.size());
            parser.ReadString(wide.data(), capacity);
            break;
        }
        case 10: parser.ReadAsciiString(text); break;
        case 11: parser.ReadUnicodeString(text); break;
        case 12: {
            const int n = length < int(bytes.size()) ? length : int(bytes.size());
            parser.ReadBuffer(bytes.data(), n);
            break;
        }
        }
        Check(parser.mBegin <= parser.mCurrent && parser.mCurrent <= parser.mEnd);
        Check(parser.mCurrent >= before);
        Check(parser.mOverflow == 0 || parser.mOverflow == 1);
        // Overflow is sticky: once a read sets it, no later read may clear it.
        Check(parser.mOverflow >= flag);
    }
    delete[] block;
    return 0;
}
