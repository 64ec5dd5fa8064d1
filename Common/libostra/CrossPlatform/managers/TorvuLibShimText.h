#pragma once

// Strings copied into the shim's replies; the reply owns the copy.
#include "util/RapidJSONHeaders.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace TorvuLibShimText {

inline rapidjson::Value Text(const QString& text, rapidjson::Document::AllocatorType& allocator)
{
    const QByteArray utf8 = text.toUtf8();
    return rapidjson::Value(utf8.constData(), rapidjson::SizeType(utf8.size()), allocator);
}

inline rapidjson::Value Text(const std::string& text, rapidjson::Document::AllocatorType& allocator)
{
    return rapidjson::Value(text.c_str(), rapidjson::SizeType(text.size()), allocator);
}

} // namespace TorvuLibShimText
