#pragma once

#include <QByteArray>

#include <initializer_list>

namespace OstranaTest {

// Bytes written as a list of numbers, e.g. Bytes({0x02, 0xFF}).
inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

} // namespace OstranaTest
