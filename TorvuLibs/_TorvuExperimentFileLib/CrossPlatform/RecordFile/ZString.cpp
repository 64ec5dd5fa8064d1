/*
 * Converts between the held QString and wide or UTF-8 text. Going in, FromWide splits code points
 * past 0xFFFF into surrogate pairs; going out, StringCopy hands on each 16-bit unit by itself and
 * does not join pairs.
 */
#include "RecordFile/ZString.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <cwchar>

ZString::ZString() = default;

ZString::ZString(const char* utf8)
    : mString(utf8 != nullptr ? QString::fromUtf8(utf8) : QString())
{
}

ZString::ZString(const QString& text)
    : mString(text)
{
}

ZString::~ZString() = default;

QString ZString::FromWide(const wchar_t* text, int count)
{
    QString out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c <= 0xFFFF) {
            out.append(QChar(static_cast<ushort>(c)));
        } else if (c <= 0x10FFFF) {
            // 0x1F600 becomes the pair 0xD83D, 0xDE00.
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            // Past the last code point, so the replacement character takes its place.
            out.append(QChar(QChar::ReplacementCharacter));
        }
    }
    return out;
}

ZString& ZString::operator=(const wchar_t* text)
{
    mString = text != nullptr ? FromWide(text, static_cast<int>(std::wcslen(text))) : QString();
    return *this;
}

ZString& ZString::operator=(const QString& text)
{
    mString = text;
    return *this;
}

void ZString::StringCopy(wchar_t* buffer, int capacity) const
{
    if (buffer == nullptr || capacity <= 0)
        return;
    // Leaves room for the zero: of five characters, a capacity of 4 takes three.
    const int n = mString.size() < capacity ? mString.size() : capacity - 1;
    for (int i = 0; i < n; ++i)
        buffer[i] = static_cast<wchar_t>(mString.at(i).unicode());
    buffer[n] = 0;
}

char* ZString::MakeUTF8String() const
{
    const QByteArray utf8 = mString.toUtf8();
    // One byte more for the zero, which the size leaves out.
    char* out = new char[static_cast<size_t>(utf8.size()) + 1];
    std::memcpy(out, utf8.constData(), static_cast<size_t>(utf8.size()));
    out[utf8.size()] = 0;
    return out;
}
