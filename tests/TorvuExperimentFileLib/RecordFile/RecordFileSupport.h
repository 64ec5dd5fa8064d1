/*
 * Helpers shared by the record file tests: they open a compartment from bytes in memory, move
 * whole files to and from disk, and fetch a compartment's own bytes for comparison.
 */
#pragma once

#include "OtkFileWriter.h"
#include "RecordFile/Compartment.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace RecordFileTest {

// A compartment opened over bytes handed over in memory.
inline std::unique_ptr<Compartment> Open(const QByteArray& bytes, int* result = nullptr)
{
    auto c = std::make_unique<Compartment>();
    QByteArray copy = bytes;
    const int r = c->Initialize(reinterpret_cast<unsigned char*>(copy.data()), static_cast<unsigned int>(copy.size()));
    if (result != nullptr)
        *result = r;
    return c;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The compartment's own bytes, header first.
inline QByteArray BytesOf(Compartment& c)
{
    // Finalize comes before the position and length are asked for, so the bytes read are those of
    // the finished compartment.
    c.Finalize();
    File* f = c.GetFile();
    f->SetFilePointer(c.GetFilePostion(), 0);
    QByteArray bytes(static_cast<int>(c.GetLength()), '\0');
    unsigned int got = 0;
    f->Read(bytes.data(), c.GetLength(), &got);
    // A short read shortens the result instead of leaving trailing zeros.
    bytes.resize(static_cast<int>(got));
    return bytes;
}

} // namespace RecordFileTest
