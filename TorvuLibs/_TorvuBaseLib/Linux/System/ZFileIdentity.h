#pragma once

#include <QString>

#include <cstdint>

// Which file a path or an open descriptor names: device and inode. Two paths
// name one file exactly when their identities are equal; a path that was
// replaced by another file keeps its name but not its identity.
struct ZFileIdentity
{
    uint64_t mDevice = 0;
    uint64_t mInode = 0;
    bool mValid = false;

    // Invalid when the descriptor is not open.
    static ZFileIdentity OfOpenFile(int descriptor);
    // Invalid when nothing is there; links are followed.
    static ZFileIdentity OfPath(const QString& path);

    bool operator==(const ZFileIdentity& other) const
    {
        return mValid && other.mValid && mDevice == other.mDevice && mInode == other.mInode;
    }
    bool operator!=(const ZFileIdentity& other) const { return !(*this == other); }
};
