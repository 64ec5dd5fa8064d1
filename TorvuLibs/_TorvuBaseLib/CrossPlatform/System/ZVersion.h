#pragma once

#include <QString>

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

    int mMajor = 0;
    int mMinor = 0;
    int mRevision = 0;
    int mBuild = 0;
};
