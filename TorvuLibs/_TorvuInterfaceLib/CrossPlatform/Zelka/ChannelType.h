#pragma once

#include <QString>
#include <QtGlobal>

namespace Zelka {

// The kind of an interface channel, from its datasheet "Type".
struct ChannelType
{
    enum Enum : qint32 { None = 0, JXDigital = 1, JXAnalog = 2, Trelis = 3, Output = 4 };

    static Enum FromText(const QString& text)
    {
        if (text == QLatin1String("JXDigital"))
            return JXDigital;
        if (text == QLatin1String("JXAnalog"))
            return JXAnalog;
        if (text == QLatin1String("Trelis"))
            return Trelis;
        if (text == QLatin1String("Output"))
            return Output;
        return None;
    }
};

} // namespace Zelka
