/*
 * Converts a packed colour to and from hexadecimal text, which is parsed strictly, and a 32-byte
 * record of doubles, whose missing or unusable channels read as 0.
 */
#include "Colors/ZColor.h"

#include <cstring>

QString ZColor::GetRGBHexString() const
{
    // The mask keeps alpha from adding digits: 0x800A0B0C gives "#0a0b0c".
    return QStringLiteral("#%1").arg(mColor & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

ZColor ZColor::FromRGBHexString(QString text)
{
    const ZColor fallback;
    const int length = text.length();
    if ((length != 7 && length != 8 && length != 9) || !text.startsWith(QLatin1Char('#')))
        return fallback;
    bool ok1 = false, ok2 = false, ok3 = false, ok4 = true;
    const unsigned int red = text.mid(1, 2).toUInt(&ok1, 16);
    const unsigned int green = text.mid(3, 2).toUInt(&ok2, 16);
    const unsigned int blue = text.mid(5, 2).toUInt(&ok3, 16);
    unsigned int alpha = 255;
    // A single alpha digit is taken as its own value, not doubled: "#1122338" has alpha 8, not
    // 0x88.
    if (length > 7)
        alpha = text.mid(7).toUInt(&ok4, 16);
    // toUInt accepts a sign or blanks; only plain hexadecimal digits count.
    for (int i = 1; i < length; ++i)
        if (!QStringLiteral("0123456789abcdefABCDEF").contains(text.at(i)))
            return fallback;
    if (!(ok1 && ok2 && ok3 && ok4))
        return fallback;
    return ZColor(static_cast<unsigned char>(alpha), static_cast<unsigned char>(red),
                  static_cast<unsigned char>(green), static_cast<unsigned char>(blue));
}

int ZColor::SaveToBuffer(unsigned char* buffer, int size) const
{
    if (size < 32)
        return 0;
    const double channels[4] = {double(GetAlpha()), double(GetRed()), double(GetGreen()), double(GetBlue())};
    std::memcpy(buffer, channels, sizeof channels);
    return 32;
}

int ZColor::OpenFromBuffer(unsigned char* buffer, int size)
{
    // Only whole doubles count: a size of 20 fills alpha and red, leaves green and blue 0, and
    // returns 16.
    const int count = size < 0 ? 0 : (size / 8 > 4 ? 4 : size / 8);
    unsigned int channels[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        double d;
        std::memcpy(&d, buffer + 8 * i, sizeof d);
        // Values from files: one that no integer can hold reads as 0.
        const bool representable = d > -9.0e18 && d < 9.0e18;
        // Going through long long keeps negative values defined, since a direct cast to unsigned
        // would not be. The low byte remains, so 256 reads as 0 and -1 as 255.
        channels[i] = representable ? static_cast<unsigned int>(static_cast<long long>(d)) & 0xFF : 0;
    }
    mColor = channels[0] << 24 | channels[1] << 16 | channels[2] << 8 | channels[3];
    return count * 8;
}
