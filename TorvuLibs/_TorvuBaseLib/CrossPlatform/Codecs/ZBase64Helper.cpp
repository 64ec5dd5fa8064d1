#include "Codecs/ZBase64Helper.h"

const char* const ZBase64Helper::mBase64EncodingCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

namespace {

const unsigned char kPadding = 64;

// Walks the two parts of the input as one byte stream.
class ByteStream
{
public:
    ByteStream(const unsigned char* first, unsigned int firstLength,
               const unsigned char* second, unsigned int secondLength)
        : mFirst(first)
        , mFirstLength(first ? firstLength : 0)
        , mSecond(second)
        , mSecondLength(second ? secondLength : 0)
    {
    }

    unsigned long long Remaining() const
    {
        return (unsigned long long)mFirstLength + mSecondLength - mPosition;
    }

    unsigned char Next()
    {
        const unsigned long long i = mPosition++;
        return i < mFirstLength ? mFirst[i] : mSecond[i - mFirstLength];
    }

private:
    const unsigned char* mFirst;
    unsigned long long mFirstLength;
    const unsigned char* mSecond;
    unsigned long long mSecondLength;
    unsigned long long mPosition = 0;
};

void Encode(ByteStream& stream, char* out)
{
    const char* digits = ZBase64Helper::mBase64EncodingCharacters;
    while (stream.Remaining() >= 3) {
        const unsigned char x = stream.Next();
        const unsigned char y = stream.Next();
        const unsigned char z = stream.Next();
        *out++ = digits[x >> 2];
        *out++ = digits[((x & 3) << 4) | (y >> 4)];
        *out++ = digits[((y & 15) << 2) | (z >> 6)];
        *out++ = digits[z & 63];
    }
    if (stream.Remaining() == 2) {
        const unsigned char x = stream.Next();
        const unsigned char y = stream.Next();
        *out++ = digits[x >> 2];
        *out++ = digits[((x & 3) << 4) | (y >> 4)];
        *out++ = digits[(y & 15) << 2];
        *out++ = '=';
    } else if (stream.Remaining() == 1) {
        const unsigned char x = stream.Next();
        *out++ = digits[x >> 2];
        *out++ = digits[(x & 3) << 4];
        *out++ = '=';
        *out++ = '=';
    }
    *out = 0;
}

} // namespace

char* ZBase64Helper::AllocateEncodedBuffer(unsigned int n)
{
    if (n == 0)
        return nullptr;
    const unsigned long long size = 4ull * ((n + 2ull) / 3) + 1;
    char* buffer = new char[size];
    buffer[size - 1] = 0;
    return buffer;
}

unsigned int ZBase64Helper::GetBase64EncodedSize(unsigned int n)
{
    return static_cast<unsigned int>(4ull * ((n + 2ull) / 3));
}

unsigned int ZBase64Helper::GetBase64DecodedSize(unsigned int n)
{
    return static_cast<unsigned int>((3ull * n + 3) / 4);
}

void ZBase64Helper::Base64Encode(const unsigned char* data, unsigned int n, char* out)
{
    if (!out)
        return;
    ByteStream stream(data, n, nullptr, 0);
    Encode(stream, out);
}

void ZBase64Helper::Base64Encode(const unsigned char* first, unsigned int firstLength,
                                 const unsigned char* second, unsigned int secondLength, char* out)
{
    if (!out)
        return;
    ByteStream stream(first, firstLength, second, secondLength);
    Encode(stream, out);
}

unsigned int ZBase64Helper::Base64Decode(const char* text, unsigned int n, unsigned char* out)
{
    if (!text || !out)
        return 0;
    unsigned int written = 0;
    for (unsigned long long i = 0; i < n; i += 4) {
        const unsigned long long available = n - i < 4 ? n - i : 4;
        // One character holds too few bits for a byte.
        if (available < 2)
            break;
        const unsigned char a = DecodeBase64Character(text[i]);
        const unsigned char b = DecodeBase64Character(text[i + 1]);
        const unsigned char c = available > 2 ? DecodeBase64Character(text[i + 2]) : kPadding;
        const unsigned char d = available > 3 ? DecodeBase64Character(text[i + 3]) : kPadding;
        out[written++] = static_cast<unsigned char>((a << 2) | (b >> 4));
        if (c != kPadding) {
            out[written++] = static_cast<unsigned char>((b << 4) | (c >> 2));
            if (d != kPadding)
                out[written++] = static_cast<unsigned char>((c << 6) | d);
        }
    }
    out[written] = 0;
    return written;
}

unsigned char ZBase64Helper::DecodeBase64Character(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<unsigned char>(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return kPadding;
    return 0;
}
