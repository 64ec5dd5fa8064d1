#pragma once

#include <QString>

// A full disk for a test: a file system of its own, a tmpfs of a megabyte
// (unless told) mounted at a folder, that Fill makes full. Only root may
// mount; elsewhere IsMounted is false and Reason says why, for the test to
// skip with. The folder is created when missing; whatever it held is hidden
// while the file system is mounted and comes back when the object goes.
//
//     SmallFileSystem disk(folder);
//     if (!disk.IsMounted())
//         GTEST_SKIP() << disk.Reason().toStdString();
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString& folder, qint64 bytes = 1 << 20);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool IsMounted() const { return mMounted; }
    QString Reason() const { return mReason; }
    QString Path() const { return mFolder; }

    // Takes all the room that is left with the file "filler", so that the
    // next write of a new file fails; with leave, all but that many bytes
    // (whole pages) of it.
    bool Fill(qint64 leave = 0);
    // The room left, as the file system tells it.
    qint64 FreeBytes() const;
    // Gives the room back.
    void Free();

private:
    QString mFolder;
    QString mReason;
    bool mMounted = false;
};
