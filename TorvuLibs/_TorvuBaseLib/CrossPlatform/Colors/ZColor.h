#pragma once

#include <QString>

// A packed 0xAARRGGBB colour.
class ZColor
{
public:
    constexpr ZColor() noexcept : mColor(0xFFFFFFFFu) {}
    constexpr ZColor(unsigned int argb) noexcept : mColor(argb) {}
    constexpr ZColor(unsigned char alpha, unsigned char red, unsigned char green, unsigned char blue) noexcept
        : mColor((unsigned int)alpha << 24 | (unsigned int)red << 16 | (unsigned int)green << 8 | blue)
    {
    }
    constexpr ZColor(unsigned char red, unsigned char green, unsigned char blue) noexcept
        : ZColor(0xFF, red, green, blue)
    {
    }

    unsigned int GetColor() const { return mColor; }
    operator unsigned int() const { return mColor; }
    unsigned char GetAlpha() const { return (mColor >> 24) & 0xFF; }
    unsigned char GetRed() const { return (mColor >> 16) & 0xFF; }
    unsigned char GetGreen() const { return (mColor >> 8) & 0xFF; }
    unsigned char GetBlue() const { return mColor & 0xFF; }

    // Level 0.0 to 1.0, scaled to 0-255 and truncated.
    // Offered with ZColor's interface; nothing here asks for these yet.
    void SetAlphaLevel(double level) { SetChannel(24, level); }
    void SetRedLevel(double level) { SetChannel(16, level); }
    void SetGreenLevel(double level) { SetChannel(8, level); }
    void SetBlueLevel(double level) { SetChannel(0, level); }
    double GetAlphaLevel() const { return GetAlpha() / 255.0; }

    // "#rrggbb", alpha left out.
    QString GetRGBHexString() const;
    // "#RRGGBB" or "#RRGGBBA[A]"; anything else gives opaque white.
    static ZColor FromRGBHexString(QString text);

    // Four doubles (alpha, red, green, blue) in host order; 0 when size < 32.
    int SaveToBuffer(unsigned char* buffer, int size) const;
    // Reads up to four doubles; returns the bytes used.
    int OpenFromBuffer(unsigned char* buffer, int size);

private:
    void SetChannel(int shift, double level)
    {
        const double scaled = level * 255;
        const bool representable = scaled > -2.0e9 && scaled < 2.0e9;
        const unsigned int value = representable ? static_cast<unsigned int>(static_cast<int>(scaled)) & 0xFF : 0;
        mColor = (mColor & ~(0xFFu << shift)) | (value << shift);
    }

    unsigned int mColor;
};
