#pragma once

#include <QString>

#include <string>

// The libraries keep text as UTF-8 in std::string and Qt keeps it as UTF-16:
// the two conversions, whole texts (a zero byte included). Invalid UTF-8 reads
// as replacement characters, as QString::fromUtf8 reads it.
namespace Utf8Text {

QString FromUtf8(const std::string& text);
std::string ToUtf8(const QString& text);

} // namespace Utf8Text
