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

// The decimal digits of every byte value, and how many there are.
struct ByteDigits
{
    ByteDigits()
    {
        for (unsigned int value = 0; value < 256; ++value) {
            char* out = text[value];
            if (value >= 100)
                *out++ = char('0' + value / 100);
            if (value >= 10)
                *out++ = char('0' + value / 10 % 10);
            *out++ = char('0' + value % 10);
            length[value] = static_cast<unsigned char>(out - text[value]);
        }
    }
    char text[256][4] = {};
    unsigned char length[256] = {};
};

const ByteDigits& Bytes()
{
    static const ByteDigits digits;
    return digits;
}

} // namespace

void utoa(char*& out, unsigned int value)
{
    if (value < 256) {
        // Pixel bytes, nearly every call: four bytes copied, the length advanced.
        const ByteDigits& digits = Bytes();
        std::memcpy(out, digits.text[value], 4);
        out += digits.length[value];
        return;
    }
    if (value < 10) {
        *out++ = char('0' + value);
        return;
    }
    if (value < 100) {
        *out++ = char('0' + value / 10);
        *out++ = char('0' + value % 10);
        return;
    }
    if (value < 1000) {
        *out++ = char('0' + value / 100);
        *out++ = char('0' + value / 10 % 10);
        *out++ = char('0' + value % 10);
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
    *out++ = '[';
    const size_t bytes = width > 0 && height > 0 ? size_t(width) * size_t(height) * 4 : 0;
    for (size_t i = 0; i < bytes; ++i) {
        if (i != 0)
            *out++ = ',';
        utoa(out, pixels[i]);
    }
    *out++ = ']';
}

} // namespace CameraPixels
