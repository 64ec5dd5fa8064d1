#include "Camera/CameraPixels.h"

#include <cstring>

namespace CameraPixels {

void downScale2(unsigned char* pixels, int width, int height)
{
    if (!pixels || width < 2 || height < 2)
        return;
    const size_t row = size_t(width) * 4;
    unsigned char* out = pixels;
    for (int r = 0; r < height / 2; ++r) {
        const unsigned char* top = pixels + size_t(2 * r) * row;
        const unsigned char* bottom = top + row;
        for (int c = 0; c < width / 2; ++c) {
            const size_t left = size_t(2 * c) * 4;
            for (int channel = 0; channel < 4; ++channel) {
                const unsigned sum = unsigned(top[left + channel]) + top[left + 4 + channel]
                                     + bottom[left + channel] + bottom[left + 4 + channel];
                // Written at or before the bytes still to be read: in place is safe.
                *out++ = static_cast<unsigned char>(sum >> 2);
            }
        }
    }
}

namespace {

// Every byte value's digits followed by ",", in 4 bytes, and how many of them
// count: a pixel byte is one 4-byte copy from a table made at compile time.
struct ByteTexts
{
    char text[256][4];
    unsigned char length[256];
};

constexpr ByteTexts MakeByteTexts()
{
    ByteTexts texts{};
    for (unsigned int value = 0; value < 256; ++value) {
        unsigned int at = 0;
        if (value >= 100)
            texts.text[value][at++] = char('0' + value / 100);
        if (value >= 10)
            texts.text[value][at++] = char('0' + value / 10 % 10);
        texts.text[value][at++] = char('0' + value % 10);
        texts.text[value][at++] = ',';
        texts.length[value] = static_cast<unsigned char>(at);
    }
    return texts;
}

constexpr ByteTexts kBytes = MakeByteTexts();

} // namespace

void utoa(char*& out, unsigned int value)
{
    if (value < 256) {
        std::memcpy(out, kBytes.text[value], 4);
        out += kBytes.length[value] - 1;
        return;
    }
    char digits[10];
    int count = 0;
    while (value != 0) {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    }
    while (count > 0)
        *out++ = digits[--count];
}

void jsonifyBitmap(char*& out, const unsigned char* pixels, int width, int height)
{
    const size_t bytes = width > 0 && height > 0 ? size_t(width) * size_t(height) * 4 : 0;
    char* at = out;
    *at++ = '[';
    // Each byte's text with its comma; the last comma becomes the "]". The
    // copies reach at most 4 bytes past the last byte's start: within
    // MaxTextLength, which counts three digits for every byte.
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned char value = pixels[i];
        std::memcpy(at, kBytes.text[value], 4);
        at += kBytes.length[value];
    }
    if (bytes != 0)
        --at;
    *at++ = ']';
    out = at;
}

} // namespace CameraPixels
