#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>

// A whole-file save of one of the system's own files. The bytes go to a
// temporary beside the target; every write, the sync and the close are
// checked, and the temporary is renamed over the target only when it is
// whole, after which the folder is synced as well. On any failure one log
// line names the file and the reason, the temporary is removed and the
// answer is false: the old file stays as it was. A full disk is such a
// failure, also for a file smaller than any write buffer.
//
// Temporaries are hidden names beside their target: "." + the target's name
// + "." + a kind ("save", "zip", "part", "unzip") + "-" + 16 hexadecimal
// digits. Those a killed process left behind are removed by
// RemoveStaleTemporaries; one that a writer of this process still holds is
// never removed. A target that is a symbolic link has the file it points to
// replaced and the link stays, unless the writer asks to replace links.
class ZFileSave
{
public:
    // The target's own permission bits when it exists, else 0666 less the umask.
    static constexpr int kKeepPermissions = -1;

    enum Flags
    {
        kNoFlags = 0,
        // A copy that can be made again (an unpacked archive entry): not synced.
        kNoSync = 1,
        // The writer clears stale temporaries of the folder itself, once for many files.
        kNoSweep = 2,
        // A link at the target is replaced by the file, not followed.
        kReplaceLinks = 4
    };

    // The whole file in one step; false (logged) when it was not replaced.
    static bool WriteWhole(const QString& path, const QByteArray& bytes, int permissions = kKeepPermissions);
    static bool WriteWhole(const std::string& path, const char* data, size_t size,
                           int permissions = kKeepPermissions);

    explicit ZFileSave(const std::string& target, const char* kind = "save", int permissions = kKeepPermissions,
                       int flags = kNoFlags);
    ~ZFileSave(); // a save that was not committed is discarded
    ZFileSave(const ZFileSave&) = delete;
    ZFileSave& operator=(const ZFileSave&) = delete;

    // Creates the temporary, after clearing the folder's stale ones.
    bool Open();
    // Every byte or a failure; after a failure nothing more is written.
    bool Write(const char* data, size_t size);
    bool Write(const QByteArray& bytes) { return Write(bytes.constData(), static_cast<size_t>(bytes.size())); }
    // Syncs, closes and renames the temporary over the target; false after any failure.
    bool Commit();
    // Removes the temporary without a log line: the writer gave up.
    void Discard();

    // The temporary's path and descriptor while it is open, for a writer that
    // fills it through a library of its own; the descriptor stays ours.
    const std::string& TemporaryPath() const { return mTemporary; }
    int Descriptor() const { return mFd; }

    // A new empty folder (owner only) beside target, held until ReleaseTemporary.
    static bool CreateTemporaryFolder(const std::string& target, std::string& path);
    // The folder is no longer held; the caller has moved or removed it.
    static void ReleaseTemporary(const std::string& path);

    static bool IsTemporaryName(const std::string& name);
    // Removes the folder's temporaries that no writer of this process holds;
    // the number removed.
    static int RemoveStaleTemporaries(const std::string& folder);

private:
    bool Fail(const char* step, int error);
    void Release();

    std::string mRequested;
    std::string mTarget;
    std::string mKind;
    std::string mTemporary;
    int mPermissions;
    int mFlags;
    int mFd = -1;
    bool mFailed = false;
};
