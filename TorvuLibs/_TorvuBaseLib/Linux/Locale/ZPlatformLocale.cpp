#include "Locale/ZPlatformLocale.h"

namespace {
ZPlatformLocaleInfo ReadEnvironment()
{
    ZPlatformLocaleInfo info;
    info.systemLocale = QLocale::system();
    info.preferredLanguages = info.systemLocale.uiLanguages();
    return info;
}

ZPlatformLocale::Reader& CurrentReader()
{
    static ZPlatformLocale::Reader reader = &ReadEnvironment;
    return reader;
}
}

namespace ZPlatformLocale {

ZPlatformLocaleInfo Read()
{
    return CurrentReader()();
}

// Lets the tests put in a fake locale reader; the product reads the system's.
void SetReader(Reader reader)
{
    CurrentReader() = reader ? reader : &ReadEnvironment;
}

} // namespace ZPlatformLocale
