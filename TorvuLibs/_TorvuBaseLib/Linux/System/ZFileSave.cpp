/*
 * Replaces a file in one step by filling a temporary in the target's folder and renaming it over
 * the target. A save runs Open, Write as often as needed, then Commit; a failing step goes through
 * Fail, which logs once, removes the temporary and makes the later steps answer false. The
 * temporaries' names are kept in a set shared by the whole process under one mutex.
 * RemoveStaleTemporaries takes names that have the temporary form and are not in that set to be
 * leftovers.
 */
#include "System/ZFileSave.h"

#include <QFile>
#include "Threads/ZMutex.h"
#include <QtDebug>
#include <QtGlobal>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// IsTemporaryName accepts these kinds alone, so a new kind has to be added here or its leftovers
// are never swept.
const char* const kKinds[] = {"save", "zip", "part", "unzip"};
// Has to match the width in RandomTag's format: 64 bits print as 16 hexadecimal digits.
const size_t kTagDigits = 16;
const int kAttempts = 100;

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A path that ends in a slash gives an empty name, which Open refuses.
std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// A link is followed to the file it names, as far as 128 links deep; a
// longer chain (a loop) leaves the path as it is.
std::string ResolveLinks(const std::string& path)
{
    // A relative link counts from the folder of the link itself: "/x/a" pointing to "b/c" becomes
    // "/x/b/c". A link to a missing file resolves to that missing path, so the save creates it
    // there.
    std::string current = path;
    for (int depth = 0; depth < 128; ++depth) {
        struct stat info;
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size() - 1);
        if (n <= 0)
            return current;
        // readlink adds no terminating zero, so the length comes from its result.
        const std::string link(buffer.data(), static_cast<size_t>(n));
        current = link[0] == '/' ? link : Join(FolderOf(current), link);
    }
    return path;
}

// One engine, seeded once, serves all threads, hence the lock. Leading zeros are printed, so the
// value 0xab still fills 16 digits.
std::string RandomTag()
{
    static ZMutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    ZMutexLocker lock(&mutex);
    char text[kTagDigits + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
    return text;
}

// The names of the temporaries this process's writers hold. A name is held
// before its file is made, so a sweep never sees one of ours unheld.
ZMutex& HeldMutex()
{
    static ZMutex mutex;
    return mutex;
}

std::set<std::string>& Held()
{
    static std::set<std::string> names;
    return names;
}

// False when the name is already held; the caller then draws another tag. Names are kept without
// their folder.
bool Hold(const std::string& name)
{
    ZMutexLocker lock(&HeldMutex());
    return Held().insert(name).second;
}

void LetGo(const std::string& name)
{
    ZMutexLocker lock(&HeldMutex());
    Held().erase(name);
}

bool IsHeld(const std::string& name)
{
    ZMutexLocker lock(&HeldMutex());
    return Held().count(name) != 0;
}

// The names are collected before the caller deletes anything, so the folder does not change under
// readdir.
bool ListNames(const std::string& folder, std::vector<std::string>& names)
{
    DIR* handle = ::opendir(folder.c_str());
    if (!handle)
        return false;
    while (const dirent* item = ::readdir(handle)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(handle);
    return true;
}

// Links are removed, never followed.
bool RemoveTree(const std::string& path)
{
    struct stat info;
    // Something already gone counts as removed.
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.c_str()) == 0;
    std::vector<std::string> names;
    ListNames(path, names);
    for (const std::string& name : names)
        RemoveTree(Join(path, name));
    // Failures on the children are not looked at one by one: what is left in the folder makes
    // rmdir fail, and that is the answer.
    return ::rmdir(path.c_str()) == 0;
}

// Makes the rename itself last; a file system that cannot sync a folder
// still has the new file in place, so nothing here is an error.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool ZFileSave::WriteWhole(const QString& path, const QByteArray& bytes, int permissions)
{
    const QByteArray native = QFile::encodeName(path);
    return WriteWhole(std::string(native.constData(), static_cast<size_t>(native.size())), bytes.constData(),
                      static_cast<size_t>(bytes.size()), permissions);
}

bool ZFileSave::WriteWhole(const std::string& path, const char* data, size_t size, int permissions)
{
    ZFileSave file(path, "save", permissions);
    return file.Open() && file.Write(data, size) && file.Commit();
}

ZFileSave::ZFileSave(const std::string& target, const char* kind, int permissions, int flags)
    : mRequested(target), mKind(kind ? kind : "save"), mPermissions(permissions), mFlags(flags)
{
}

ZFileSave::~ZFileSave()
{
    Release();
}

bool ZFileSave::Open()
{
    // An object saves once: one that is open, has failed, was discarded or has committed is
    // refused here.
    if (mFd >= 0 || mFailed || !mTemporary.empty())
        return false;
    mTarget = (mFlags & kReplaceLinks) ? mRequested : ResolveLinks(mRequested);
    const std::string name = NameOf(mTarget);
    if (name.empty() || name == "." || name == "..")
        return Fail("the path names no file", EINVAL);
    // The folder is that of the resolved target, so temporary and target share a folder and the
    // rename stays a plain change of name.
    const std::string folder = FolderOf(mTarget);
    if (!(mFlags & kNoSweep))
        RemoveStaleTemporaries(folder);

    struct stat existing;
    // existing is filled in only when keep is true and may be read only then.
    const bool keep = mPermissions == kKeepPermissions && ::stat(mTarget.c_str(), &existing) == 0;
    // Stands as the reason when every attempt met a name that was already held.
    int error = EEXIST;
    for (int attempt = 0; attempt < kAttempts && mFd < 0; ++attempt) {
        const std::string temporary = "." + name + "." + mKind + "-" + RandomTag();
        if (!Hold(temporary))
            continue;
        mTemporary = Join(folder, temporary);
        // A file for fewer eyes is never readable by more, not even for a moment.
        mFd = ::open(mTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     mPermissions != kKeepPermissions ? 0600 : 0666);
        if (mFd >= 0)
            break;
        error = errno;
        LetGo(temporary);
        mTemporary.clear();
        // Another tag helps only against a name that exists; a missing folder or a refused
        // permission would fail the same way again.
        if (error != EEXIST)
            break;
    }
    if (mFd < 0)
        return Fail("its temporary could not be made", error);
    // fchmod ignores the umask, so the bits come out exactly: 0640 is created as 0600 and widened
    // here. A new file without requested permissions keeps what open gave it.
    if (mPermissions != kKeepPermissions || keep) {
        const mode_t bits = mPermissions != kKeepPermissions ? static_cast<mode_t>(mPermissions) & 07777
                                                             : existing.st_mode & 07777;
        if (::fchmod(mFd, bits) != 0)
            return Fail("its permissions could not be set", errno);
    }
    return true;
}

bool ZFileSave::Write(const char* data, size_t size)
{
    if (mFd < 0)
        return mFailed ? false : Fail("it was not open", EBADF);
    // write may take fewer bytes than offered: if 4096 of 10000 are taken, the loop goes on with
    // the other 5904. An interrupted call is repeated, and a call that takes nothing is reported
    // as EIO so the loop cannot spin.
    while (size > 0) {
        const ssize_t written = ::write(mFd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return Fail("a write failed", written < 0 ? errno : EIO);
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ZFileSave::Commit()
{
    if (mFd < 0)
        return mFailed ? false : Fail("it was not open", EBADF);
    // The sync comes before the rename; otherwise a crash could leave the target's name on a file
    // whose bytes never reached the disk.
    if (!(mFlags & kNoSync) && ::fsync(mFd) != 0)
        return Fail("the sync failed", errno);
    const int fd = mFd;
    // Forgotten before close, because the descriptor is given up even when close reports an error,
    // and Release must not close it again.
    mFd = -1;
    if (::close(fd) != 0)
        return Fail("closing it failed", errno);
    if (::rename(mTemporary.c_str(), mTarget.c_str()) != 0)
        return Fail("it could not be moved into place", errno);
    LetGo(NameOf(mTemporary));
    // With no temporary path left, Release and the destructor have nothing to unlink.
    mTemporary.clear();
    if (!(mFlags & kNoSync))
        SyncFolder(FolderOf(mTarget));
    // Done: the object saves nothing more.
    mFailed = true;
    return true;
}

void ZFileSave::Discard()
{
    Release();
    mFailed = true;
}

// The error arrives as a value because the calls made here may change errno. The log names the
// path the caller gave, not the resolved one, and the answer is always false so that a step can
// return it directly.
bool ZFileSave::Fail(const char* step, int error)
{
    if (!mFailed)
        qWarning().noquote() << QStringLiteral("ZFileSave: %1 was not saved: %2: %3")
                                        .arg(QFile::decodeName(mRequested.c_str()), QLatin1String(step),
                                             qt_error_string(error));
    mFailed = true;
    Release();
    return false;
}

// The name is let go only after the unlink, so a sweep on another thread does not meet the file
// unheld. A second call does nothing.
void ZFileSave::Release()
{
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
    if (!mTemporary.empty()) {
        ::unlink(mTemporary.c_str());
        LetGo(NameOf(mTemporary));
        mTemporary.clear();
    }
}

// Links in target are not resolved and no sweep is made here. After a failed mkdir errno tells the
// reason; it is saved first because LetGo might change it.
bool ZFileSave::CreateTemporaryFolder(const std::string& target, std::string& path)
{
    const std::string name = NameOf(target);
    path.clear();
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string temporary = "." + name + ".unzip-" + RandomTag();
        if (!Hold(temporary))
            continue;
        const std::string candidate = Join(folder, temporary);
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            path = candidate;
            return true;
        }
        const int error = errno;
        LetGo(temporary);
        if (error != EEXIST) {
            errno = error;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

void ZFileSave::ReleaseTemporary(const std::string& path)
{
    LetGo(NameOf(path));
}

// For ".a.zip-0123456789abcdef" the size is 23, the dash sits at 6, the last dot before it at 2,
// and the kind between them is "zip". Capital hexadecimal digits are refused, as RandomTag writes
// small ones.
bool ZFileSave::IsTemporaryName(const std::string& name)
{
    // "." + a name + "." + a kind + "-" + the tag
    if (name.size() < 2 + kTagDigits + 3 || name[0] != '.')
        return false;
    const size_t dash = name.size() - kTagDigits - 1;
    if (name[dash] != '-')
        return false;
    for (size_t i = dash + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    const size_t dot = name.rfind('.', dash);
    // At least one character of the target's name has to stand between the two dots.
    if (dot == std::string::npos || dot < 2)
        return false;
    const std::string kind = name.substr(dot + 1, dash - dot - 1);
    for (const char* known : kKinds)
        if (kind == known)
            return true;
    return false;
}

// An unreadable folder gives 0. A temporary that vanished after the listing still counts, since
// RemoveTree answers true for it.
int ZFileSave::RemoveStaleTemporaries(const std::string& folder)
{
    std::vector<std::string> names;
    if (folder.empty() || !ListNames(folder, names))
        return 0;
    int removed = 0;
    for (const std::string& name : names) {
        if (!IsTemporaryName(name) || IsHeld(name))
            continue;
        const std::string path = Join(folder, name);
        if (RemoveTree(path)) {
            ++removed;
            qDebug().noquote() << QStringLiteral("ZFileSave: removed the stale temporary %1")
                                          .arg(QFile::decodeName(path.c_str()));
        }
    }
    return removed;
}
