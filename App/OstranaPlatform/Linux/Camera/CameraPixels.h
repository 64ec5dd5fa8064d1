#pragma once

#include <cstddef>

// The pixel helpers of the camera images. Each writer advances the output
// position past what it wrote and terminates nothing.
namespace CameraPixels {

// Halves an image of 4-byte pixels in place (width and height even): each
// byte of an output pixel is the sum of that byte in the 2 x 2 input pixels
// shifted right by 2.
void downScale2(unsigned char* pixels, int width, int height);
// "[" then every byte of the pixels in memory order as a decimal number,
// separated by ",", then "]"; no pixels give "[]". The output needs room for
// MaxTextLength(width * height) bytes, whatever the digits: the bytes past
// the text may be written too.
void jsonifyBitmap(char*& out, const unsigned char* pixels, int width, int height);
// The value in decimal without leading zeros ("0" for zero). A value below
// 256 is copied as 4 bytes, of which only its digits count: the output needs
// room for them (a buffer of MaxTextLength for the pixels has it).
void utoa(char*& out, unsigned int value);

// The longest pixel text of an image of that many pixels.
constexpr size_t MaxTextLength(size_t pixels)
{
    return pixels == 0 ? 2 : pixels * 4 * 3 + (pixels * 4 - 1) + 2;
}

} // namespace CameraPixels
