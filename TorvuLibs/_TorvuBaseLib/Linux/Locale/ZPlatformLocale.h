#pragma once

#include <QLocale>
#include <QStringList>

// What the operating system tells about the user's languages and number
// conventions. Tests install their own reader.
struct ZPlatformLocaleInfo
{
    // Most preferred first, in BCP 47 form ("en-US", "de"); empty when unknown.
    QStringList preferredLanguages;
    QLocale systemLocale = QLocale::system();
};

namespace ZPlatformLocale {

using Reader = ZPlatformLocaleInfo (*)();

// Asks the installed reader (the locale environment by default).
ZPlatformLocaleInfo Read();

// Replaces the reader; nullptr restores the locale environment.
void SetReader(Reader reader);

} // namespace ZPlatformLocale
