/*
 * Converts raw bytes to and from text one element at a time, into buffers the caller provides or
 * onto the end of a string. The array functions check no capacity, so the caller must size the
 * target first. Both conversions to UTF-8 append and leave earlier content of the string in place;
 * the UTF-16 one shares its byte encoder with no other function. No state is kept between calls.
 */
#include "support/BufferUtil.h"

namespace {

// Gives 0 to 15, or -1 for a character that is no digit, which parseHex takes as its signal to
// stop.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsHexSeparator(char c)
{
    return c == ',' || c == '.' || c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Picks one to four bytes by the size of c; the lead byte carries the top bits and each following
// byte six more. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, unsigned int c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

// The result leaves out the terminating 0: the bytes 0A FF give "0a ff" and 5, while text must
// hold 6. Even for n below 1 it needs room for one character.
int BufferUtil::bufferToString(char* text, const void* data, int n)
{
    if (n < 1) {
        text[0] = 0;
        return 0;
    }
    static const char kDigits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    char* p = text;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            *p++ = ' ';
        *p++ = kDigits[bytes[i] >> 4];
        *p++ = kDigits[bytes[i] & 0x0F];
    }
    *p = 0;
    return int(p - text);
}

int BufferUtil::parseHex(unsigned char* bytes, const char* text, int n)
{
    int written = 0;
    int high = 0;
    for (int i = 0; i < n; ++i) {
        const char c = text[i];
        if (IsHexSeparator(c))
            continue;
        const int value = HexValue(c);
        if (value < 0)
            return -written;
        // The index in the text decides the half, not the number of digits seen. In "0a, ff" the
        // comma and the blank fill positions 2 and 3, so the second pair starts at 4 and the bytes
        // are 0A FF. A high digit without a partner at the end is not stored.
        if (i % 2 == 0) {
            high = value;
        } else {
            bytes[written++] = static_cast<unsigned char>((high << 4) | value);
            high = 0;
        }
    }
    return written;
}

// Can run twice: first with null units to learn the count, then with an array of that many units.
void BufferUtil::convertUtf8ToUtf16(wchar_t* units, int* count, const void* utf8, int n)
{
    const auto* bytes = static_cast<const unsigned char*>(utf8);
    int written = 0;
    auto put = [&](unsigned int unit) {
        if (units)
            units[written] = wchar_t(unit & 0xFFFF);
        ++written;
    };
    int i = 0;
    while (i < n) {
        const unsigned int b = bytes[i++];
        // A byte that starts no sequence, below 0xC0 or above 0xF7, keeps this value and stands
        // for itself.
        unsigned int c = b;
        int follow = 0;
        if (b >= 0xC0 && b <= 0xDF) {
            c = b & 0x1F;
            follow = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F;
            follow = 2;
        } else if (b >= 0xF0 && b <= 0xF7) {
            c = b & 0x07;
            follow = 3;
        }
        // A sequence the data cuts short takes what is there.
        for (; follow > 0 && i < n; --follow)
            c = (c << 6) | (bytes[i++] & 0x3F);
        if (c == 0)
            break;
        if (c < 0x10000) {
            put(c);
        } else {
            // The low half needs no subtraction, because 0x10000 has its lower ten bits clear.
            // 0x1F600 gives D83D, then DE00.
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + (c & 0x3FF));
        }
    }
    put(0);
    if (count)
        *count = written;
}

// Reads byte by byte, so the data needs no alignment, and an odd last byte is ignored. The length
// returned includes what out held before the call.
int BufferUtil::convertUtf16ToUtf8(std::string& out, const void* utf16, int byteCount)
{
    const auto* bytes = static_cast<const unsigned char*>(utf16);
    const int unitCount = byteCount > 0 ? byteCount / 2 : 0;
    for (int i = 0; i < unitCount; ++i) {
        unsigned int c = bytes[2 * i] | (unsigned(bytes[2 * i + 1]) << 8);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= unitCount)
                return -2;
            const unsigned int low = bytes[2 * i + 2] | (unsigned(bytes[2 * i + 3]) << 8);
            if (low < 0xDC00 || low > 0xDFFF)
                return -1;
            // Reverses the split into surrogates: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of i skips the low unit just used.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return int(out.size());
}

void BufferUtil::convertLatin1ToUtf8(std::string& out, const std::string& in)
{
    for (const char ch : in) {
        // Where char is signed, a byte from 0x80 would be negative and pass as ASCII below;
        // unsigned, 0xE9 becomes C3 A9.
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0)
            break;
        if (b < 0x80) {
            out.push_back(char(b));
        } else {
            out.push_back(char(0xC0 + (b >> 6)));
            out.push_back(char(0x80 + (b & 0x3F)));
        }
    }
}
