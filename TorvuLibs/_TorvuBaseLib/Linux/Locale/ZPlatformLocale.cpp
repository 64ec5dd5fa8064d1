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

void SetReader(Reader reader)
{
    CurrentReader() = reader ? reader : &ReadEnvironment;
}

} // namespace ZPlatformLocale
