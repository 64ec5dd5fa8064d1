#pragma once

#include <QString>

// The text of a text record. The stored 16-bit units are kept as they are,
// so a surrogate pair stays a pair.
class ZString
{
public:
    ZString();
    explicit ZString(const char* utf8);
    ZString(const QString& text);
    virtual ~ZString();

    // A zero-terminated string of code points.
    ZString& operator=(const wchar_t* text);
    ZString& operator=(const QString& text);

    // Copies at most capacity - 1 characters and a zero.
    // Part of the operations this class offers; only the tests call it today.
    void StringCopy(wchar_t* buffer, int capacity) const;
    // A new zero-terminated UTF-8 copy, freed with delete[].
    // Part of the operations this class offers; only the tests call it today.
    char* MakeUTF8String() const;

    // Code points to text; one past 0xFFFF becomes a surrogate pair.
    static QString FromWide(const wchar_t* text, int count);

    QString mString;
};
