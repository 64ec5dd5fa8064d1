/*
 * Converts with explicit lengths in both directions, so a zero byte inside the text does not end
 * it early.
 */
#include "Strings/Utf8Text.h"

#include <QByteArray>

namespace Utf8Text {

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string ToUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace Utf8Text
