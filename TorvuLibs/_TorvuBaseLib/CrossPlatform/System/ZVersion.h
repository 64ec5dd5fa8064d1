#pragma once

#include <QString>

#include <cstdint>

// A four-part version number, most significant first.
class ZVersion
{
public:
    ZVersion() = default;
    ZVersion(int major, int minor, int revision, int build)
        : mMajor(major), mMinor(minor), mRevision(revision), mBuild(build)
    {
    }

    // The version the program was built with; empty when it cannot be read.
    static QString fromResource();
    QString ToString() const;

    // Split at "."; the first four pieces as decimal numbers, a missing or
    // non-numeric piece 0, further pieces ignored.
    static ZVersion FromText(const QString& text);
    // The ordering key: 16 bits per part, the major part highest.
    uint64_t Key() const;
    bool operator<(const ZVersion& other) const { return Key() < other.Key(); }

    int mMajor = 0;
    int mMinor = 0;
    int mRevision = 0;
    int mBuild = 0;
};
