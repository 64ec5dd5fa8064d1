/*
 * Does the application's file work on Linux: it finds the standard folders, reads, writes, copies,
 * moves and deletes, decodes data URLs, and passes archives, panels, printing and URL opening to
 * other services. Whole-file writes go through ZFileSave and archives through ZipManager, while
 * tree copies and removals recurse in the helpers of the unnamed namespace. Those tree helpers
 * examine entries with lstat, so a link is handled as a link and not as its target. The installed
 * hosts are shared by all adapters, whereas the delegate belongs to one adapter. Failures come
 * back as false or an empty result, and many are also printed to standard error.
 */
#include "Files/FileAdapter.h"
#include "Threads/ZInvoke.h"

#include "Files/FileAdapterDelegate.h"
#include "Files/IFilePanelHost.h"
#include "Files/IPrintHost.h"
#include "Files/IUrlOpener.h"
#include "Files/PosixFiles.h"
#include "Settings/ZSettings.h"
#include "System/ZFileSave.h"
#include "SourceResourcesFolder.h"
#include "Zip/ZipManager.h"
#include "Strings/Utf8Text.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QImage>
#include <QUrl>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "Threads/ZMutex.h"
#include <QStandardPaths>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Utf8Text::FromUtf8;
using Utf8Text::ToUtf8;

FileAdapter* FileAdapter::sInstance = nullptr;
// Atomic because one thread may install a host while another uses it. Each user loads the pointer
// once and works with that copy; null means nothing is installed.
std::atomic<IFilePanelHost*> FileAdapter::sFilePanelHost{nullptr};
std::atomic<IPrintHost*> FileAdapter::sPrintHost{nullptr};
std::atomic<IUrlOpener*> FileAdapter::sUrlOpener{nullptr};

namespace {

// Platform errors go to standard error, beside (not into) the log.
void ReportError(const char* operation, const std::string& path, int error)
{
    // The error number is a parameter, so a caller can save errno before its cleanup calls
    // overwrite it.
    std::fprintf(stderr, "FileAdapter::%s: %s: %s\n", operation, path.c_str(), std::strerror(error));
}

std::string ExistingFolder(const QString& folder)
{
    if (folder.isEmpty())
        return std::string();
    // cleanPath also drops doubled and trailing separators: "/a//b/../c/" becomes "/a/c". The
    // isDir test follows links, so a link to a folder is accepted.
    const QString clean = QDir::cleanPath(folder);
    return QFileInfo(clean).isDir() ? ToUtf8(clean) : std::string();
}

bool IsValidUtf8(const QByteArray& bytes)
{
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // remainingChars covers a sequence cut off at the end: text whose last byte is a lone 0xC3
    // holds no invalid character yet, but is refused all the same.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

using PosixFiles::WriteAll;

// Folders longer than this are not used (the platform's path buffer).
const int kPathLimit = 1024;

std::string LimitedFolder(const QString& folder)
{
    const std::string path = ToUtf8(folder);
    // Counted in UTF-8 bytes, not characters: 1023 bytes pass, 1024 give the empty string.
    return path.size() >= static_cast<size_t>(kPathLimit) ? std::string() : path;
}

// lstat looks at the link itself, so a dangling link is present here although exists, which
// follows links, says it is not.
bool Present(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

// False for a link to a folder. RemoveTree relies on this to unlink such a link instead of
// emptying the folder behind it.
bool IsRealFolder(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// By the names' bytes: a name that is no UTF-8 (an archive may bring one)
// goes as well. Links are removed, never followed.
bool RemoveTree(const std::string& path)
{
    if (!Present(path))
        return true;
    if (!IsRealFolder(path))
        return ::unlink(path.c_str()) == 0;
    // The names are collected before the first deletion, so the folder does not change while it is
    // being read.
    std::vector<std::string> names;
    bool removed = PosixFiles::ListFolder(path, names);
    // The recursive call stands left of the &&, so the remaining entries are still removed after
    // one has failed.
    for (const std::string& name : names)
        removed = RemoveTree(path + "/" + name) && removed;
    // rmdir takes only an empty folder, so one entry that stays makes every folder above it fail
    // too.
    return ::rmdir(path.c_str()) == 0 && removed;
}

// Copies one entry and, for a folder, everything below it. Nothing may exist at destination,
// because symlink, mkdir and QFile::copy each refuse a name that is taken. The first failure ends
// the copy and leaves in place what was copied until then.
bool CopyTree(const std::string& source, const std::string& destination)
{
    struct stat info;
    if (::lstat(source.c_str(), &info) != 0)
        return false;
    if (S_ISLNK(info.st_mode)) {
        // For a link st_size is the length of its target, but some file systems report 0, hence
        // the 4096. The extra byte is for the terminator, which readlink does not write.
        std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1);
        const ssize_t n = ::readlink(source.c_str(), target.data(), target.size() - 1);
        if (n < 0)
            return false;
        target[static_cast<size_t>(n)] = '\0';
        return ::symlink(target.data(), destination.c_str()) == 0;
    }
    if (S_ISDIR(info.st_mode)) {
        // The mask keeps the permission bits and drops the file-type bits; the process's umask
        // still applies to the new folder.
        if (::mkdir(destination.c_str(), info.st_mode & 07777) != 0)
            return false;
        std::vector<std::string> names;
        if (!PosixFiles::ListFolder(source, names))
            return false;
        for (const std::string& name : names)
            if (!CopyTree(source + "/" + name, destination + "/" + name))
                return false;
        return true;
    }
    // Pipes, sockets and devices have no content to copy, and opening a pipe could block. One of
    // them makes the whole copy fail.
    if (!S_ISREG(info.st_mode))
        return false;
    return QFile::copy(FromUtf8(source), FromUtf8(destination));
}

// The bytes of a "data:" URL; false for any other URL or a damaged one.
bool DecodeDataUrl(const std::string& url, QByteArray& bytes)
{
    // The scheme matches in any letter case, so "DATA:" is accepted as well.
    if (url.size() < 5 || QByteArray(url.data(), 5).toLower() != "data:")
        return false;
    const size_t comma = url.find(',');
    if (comma == std::string::npos)
        return false;
    // In "data:image/png;base64,iVBO" the comma is at index 21: the header is the 16 characters
    // from index 5, "image/png;base64", and the payload starts at index 22.
    const QByteArray header = QByteArray(url.data() + 5, static_cast<int>(comma - 5)).toLower();
    // Percent escapes are undone before the base64 step, so a "+" sent as "%2B" is a valid base64
    // character again.
    const QByteArray payload = QByteArray::fromPercentEncoding(
            QByteArray(url.data() + comma + 1, static_cast<int>(url.size() - comma - 1)));
    if (!header.endsWith(";base64")) {
        // Without the base64 mark the unescaped payload is the content: "data:,a%20b" gives "a b".
        bytes = payload;
        return true;
    }
    // White space must go first, since the strict decoding below stops at any character outside
    // the base64 alphabet, and wrapped base64 contains line breaks.
    QByteArray compact;
    compact.reserve(payload.size());
    for (char c : payload)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            compact.append(c);
    const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    // On damaged base64 the caller's bytes stay as they were.
    if (!decoded)
        return false;
    bytes = *decoded;
    return true;
}

bool AppendBytes(const std::string& path, const char* data, size_t size)
{
    // Without O_CREAT a missing file is an error here; the callers send that case to a whole-file
    // write. O_APPEND puts each write at the file's current end, even when another process has
    // made it longer meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        ReportError("append", path, errno);
        return false;
    }
    const bool ok = WriteAll(fd, data, size);
    // Saved because close may change errno. The report below takes the write's error when the
    // write failed, otherwise that of close.
    const int error = errno;
    // close stands first in the condition so that the descriptor is released after a failed write
    // too.
    if (::close(fd) != 0 || !ok) {
        ReportError("append", path, ok ? errno : error);
        return false;
    }
    return true;
}

// The desktop's opener; GUI-thread work is handed to the application's thread.
class DesktopUrlOpener : public IUrlOpener
{
public:
    // True means the request was queued, not that the desktop opened anything. The lambda holds
    // its own copy of the URL because it runs after this call has returned.
    bool openUrl(const std::string& url) override
    {
        const QUrl target(FromUtf8(url));
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return false;
        ZInvokeMethod(app, [target] { QDesktopServices::openUrl(target); }, Qt::QueuedConnection);
        return true;
    }
};

} // namespace

FileAdapter* FileAdapter::getInstance()
{
    // Guards the first creation, so two threads asking at once get the same adapter.
    static ZMutex mutex;
    ZMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new FileAdapter;
    return sInstance;
}

std::string FileAdapter::getApplicationSupportPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::string();
    // Only the path is built: "/home/u/.local/share" gives "/home/u/.local/share/Torvu/Ostrana".
    // getApplicationUserSupportPath is the one that creates the folder.
    return LimitedFolder(QDir::cleanPath(data) + QStringLiteral("/Torvu/Ostrana"));
}

std::string FileAdapter::getApplicationResourcesPath()
{
    ZSettings settings(QSettings::UserScope);
    const QString configured = settings.value(QStringLiteral("Paths/ResourcesFolder")).toString();
    // A configured folder replaces the default entirely. When it does not exist the answer is
    // empty, with no fall back to the source tree.
    if (!configured.isEmpty())
        return ExistingFolder(configured);
    return ExistingFolder(QStringLiteral(OSTRANA_SOURCE_RESOURCES_FOLDER));
}

std::string FileAdapter::getApplicationHtmlFilePath()
{
    const std::string resources = getApplicationResourcesPath();
    if (resources.empty())
        return std::string();
    return ExistingFolder(FromUtf8(resources) + QStringLiteral("/www"));
}

std::string FileAdapter::getApplicationDocumentsPath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? std::string() : ToUtf8(QDir::cleanPath(documents));
}

bool FileAdapter::exists(const std::string& path)
{
    return !path.empty() && QFileInfo::exists(FromUtf8(path));
}

bool FileAdapter::createDirectory(const std::string& path)
{
    const QString folder = FromUtf8(path);
    if (path.empty())
        return false;
    // mkpath also succeeds when the folder is already there, so repeated calls are harmless; isDir
    // confirms that the path ends in a folder.
    if (QDir().mkpath(folder) && QFileInfo(folder).isDir())
        return true;
    ReportError("createDirectory", path, errno);
    return false;
}

std::string FileAdapter::readTextFile(const std::string& path)
{
    QFile file(FromUtf8(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly))
        return std::string();
    const QByteArray bytes = file.readAll();
    // The text is returned whole or not at all. A caller cannot tell an empty file from one that
    // failed here.
    if (file.error() != QFileDevice::NoError || !IsValidUtf8(bytes))
        return std::string();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// length goes in and out: 0 asks for the rest of the file and is replaced by its size. For a
// 100-byte file and offset 40, 0 becomes 60, while 61 is refused. A caller that brings its own
// buffer must have room for the resulting length, also when it passes 0.
bool FileAdapter::readBinaryFile(const std::string& path, unsigned char*& buffer, size_t* length, size_t offset)
{
    if (!length)
        return false;
    QFile file(FromUtf8(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly))
        return false;
    const qint64 fileSize = file.size();
    if (fileSize < 0)
        return false;
    const uint64_t size = static_cast<uint64_t>(fileSize);
    // Checked before the unsigned subtractions below, which would wrap round for an offset past
    // the end. An offset equal to the size is allowed and leaves an empty range.
    if (offset > size)
        return false;
    if (*length == 0)
        *length = static_cast<size_t>(size - offset);
    if (*length > size - offset)
        return false;
    if (!file.seek(static_cast<qint64>(offset)))
        return false;
    bool allocated = false;
    if (!buffer) {
        // malloc(0) may answer null: an empty range still gets a buffer.
        buffer = static_cast<unsigned char*>(std::malloc(*length ? *length : 1));
        if (!buffer)
            return false;
        allocated = true;
    }
    size_t done = 0;
    // One read may deliver less than asked for, so it repeats until the range is full. An answer
    // of 0 means the file ended early, for instance because it was shortened after its size was
    // taken.
    while (done < *length) {
        const qint64 n = file.read(reinterpret_cast<char*>(buffer) + done, static_cast<qint64>(*length - done));
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (done != *length) {
        // Only memory allocated in this call is freed. A caller's buffer remains the caller's and
        // may hold part of the data.
        if (allocated) {
            std::free(buffer);
            buffer = nullptr;
        }
        return false;
    }
    return true;
}

bool FileAdapter::copyToNewFile(const std::string& source, const std::string& destination)
{
    if (source.empty() || destination.empty())
        return false;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        ReportError("copy", source, errno);
        return false;
    }
    // O_EXCL with O_CREAT refuses anything at the destination, a link included.
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // An entry already at the destination ends the call here and is left as it is.
    if (out < 0) {
        ReportError("copy", destination, errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0) {
            // A signal interrupted the read before any data arrived; that is no failure, so the
            // read is tried again.
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out, chunk, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // Kept before the two close calls, which may overwrite errno.
    const int error = errno;
    ::close(in);
    // Some file systems report a failed write only on close, so that counts as a failed copy as
    // well.
    if (::close(out) != 0)
        ok = false;
    // The exclusive open above means this call created the destination, so what is removed is its
    // own partial copy and not an earlier file.
    if (!ok) {
        ReportError("copy", destination, error);
        ::unlink(destination.c_str());
    }
    return ok;
}

std::string FileAdapter::getApplicationRootFilePath()
{
    if (!QCoreApplication::instance())
        return std::string();
    return ToUtf8(QDir::cleanPath(QCoreApplication::applicationDirPath()));
}

std::string FileAdapter::getApplicationLegacySupportPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::string();
    return LimitedFolder(QDir::cleanPath(data) + QStringLiteral("/TORVU/Ostra"));
}

std::string FileAdapter::getApplicationUserSupportPath()
{
    const std::string support = getApplicationSupportPath();
    if (support.empty() || support.size() >= static_cast<size_t>(kPathLimit) || !createDirectory(support))
        return std::string();
    return support;
}

std::string FileAdapter::getApplicationExperimentsPath()
{
    const std::string resources = getApplicationResourcesPath();
    // Only the resources folder is checked. Unlike the "/www" folder, this one may be missing
    // although a path is returned.
    return resources.empty() ? std::string() : resources + "/Experiments";
}

std::string FileAdapter::getApplicationFirmwarePath()
{
    const std::string resources = getApplicationResourcesPath();
    return resources.empty() ? std::string() : resources + "/Firmware/";
}

std::string FileAdapter::getApplicationTempPath()
{
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return caches.isEmpty() ? std::string() : ToUtf8(QDir::cleanPath(caches));
}

bool FileAdapter::remove(const std::string& path)
{
    // Nothing to remove counts as success, which lets copy call this without looking at the
    // destination first.
    if (!Present(path))
        return true;
    if (RemoveTree(path) && !Present(path))
        return true;
    ReportError("remove", path, errno);
    return false;
}

bool FileAdapter::copy(const std::string& source, const std::string& destination)
{
    if (source.empty() || destination.empty())
        return false;
    if (!Present(source)) {
        ReportError("copy", source, ENOENT);
        return false;
    }
    // Removing the destination first would remove the source with it.
    const QString from = QFileInfo(FromUtf8(source)).canonicalFilePath();
    // The destination itself may not exist yet, and canonicalFilePath is empty for a missing file.
    // So its parent is resolved and the last name added.
    const QString to = QFileInfo(FromUtf8(getPathComponent(destination))).canonicalFilePath() + QLatin1Char('/')
                       + FromUtf8(getLastPathComponent(destination));
    // For a copy of "/a" to "/a/b", the target begins with "/a/" and is refused, since the tree
    // would be copied into itself. The added separator keeps a neighbour such as "/ab" allowed.
    if (isSameFile(source, destination) || (!from.isEmpty() && to.startsWith(from + QLatin1Char('/')))) {
        ReportError("copy", destination, EINVAL);
        return false;
    }
    // The old destination goes completely, so folders are replaced and never merged, and CopyTree
    // finds the name free.
    if (!remove(destination))
        return false;
    if (!CopyTree(source, destination)) {
        ReportError("copy", destination, errno);
        return false;
    }
    return true;
}

// Compares device and inode numbers, so two hard links to one file are the same file as well. If
// either path cannot be examined the answer is false.
bool FileAdapter::isSameFile(const std::string& first, const std::string& second)
{
    struct stat a, b;
    return !first.empty() && !second.empty() && ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0
           && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool FileAdapter::move(const std::string& source, const std::string& destination)
{
    if (source.empty() || destination.empty() || !Present(source)) {
        ReportError("move", source, ENOENT);
        return false;
    }
    // rename would silently replace an existing file, so the destination is checked first.
    if (Present(destination)) {
        ReportError("move", destination, EEXIST);
        return false;
    }
    if (::rename(source.c_str(), destination.c_str()) == 0)
        return true;
    // rename cannot cross file systems and then fails with EXDEV. In that case the tree is copied,
    // and the source is removed only once the copy is complete. If that removal fails, the move
    // reports false and the copy stays.
    if (errno == EXDEV && CopyTree(source, destination)) {
        if (RemoveTree(source))
            return true;
    }
    ReportError("move", destination, errno);
    return false;
}

// "/a/b/" gives "b", "b" gives "b", and "/" gives "/", because the loop never strips the last
// remaining character.
std::string FileAdapter::getLastPathComponent(const std::string& path)
{
    std::string clean = path;
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    if (clean == "/")
        return clean;
    const size_t slash = clean.rfind('/');
    return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

// "/a/b/" gives "/a", "/a" gives "/", and a bare name such as "a" gives the empty string.
std::string FileAdapter::getPathComponent(const std::string& path)
{
    std::string clean = path;
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    const size_t slash = clean.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return "/";
    return clean.substr(0, slash);
}

std::string FileAdapter::getFileExtension(const std::string& path)
{
    const std::string last = getLastPathComponent(path);
    const size_t dot = last.rfind('.');
    // A dot in front marks a hidden file, not an extension: ".profile" gives nothing, "x.tar.gz"
    // gives "gz". Dots in folder names do not matter, since only the last component is searched.
    if (dot == std::string::npos || dot == 0 || last == "/")
        return std::string();
    return last.substr(dot + 1);
}

bool FileAdapter::write(const std::string& path, const std::string& text)
{
    // Beside the file and moved over it only when whole; a failure is logged
    // by the save and leaves the old file.
    return ZFileSave::WriteWhole(path, text.data(), text.size());
}

bool FileAdapter::append(const std::string& path, const std::string& text)
{
    // A dangling link counts as present, so it goes to AppendBytes, which fails because it never
    // creates a file.
    if (!Present(path))
        return write(path, text);
    return AppendBytes(path, text.data(), text.size());
}

bool FileAdapter::appendBase64(const std::string& path, const std::string& dataUrl)
{
    // Refuses data URLs with plain percent-encoded text, which DecodeDataUrl alone would accept.
    // This test is case-sensitive, so "BASE64," is refused too.
    if (dataUrl.find("base64,") == std::string::npos) {
        std::printf("contents is not base64 string\n");
        return false;
    }
    QByteArray bytes;
    if (!DecodeDataUrl(dataUrl, bytes)) {
        std::fprintf(stderr, "FileAdapter::appendBase64: only data URLs are read\n");
        return false;
    }
    if (!Present(path))
        return ZFileSave::WriteWhole(path, bytes.constData(), static_cast<size_t>(bytes.size()));
    return AppendBytes(path, bytes.constData(), static_cast<size_t>(bytes.size()));
}

uint64_t FileAdapter::getFileSize(const std::string& path)
{
    const QFileInfo info(FromUtf8(path));
    // 0 stands for a missing file as well as an empty one; exists tells them apart.
    if (path.empty() || !info.exists())
        return 0;
    return static_cast<uint64_t>(info.size());
}

std::string FileAdapter::readImageDataBase64(const std::string& path)
{
    // GIF bytes are passed on untouched, because a QImage holds a single picture and re-encoding
    // would lose an animation.
    if (path.find(".gif") != std::string::npos) {
        QFile file(FromUtf8(path));
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        return "data:image/gif;base64," + bytes.toBase64().toStdString();
    }
    QImage image;
    std::string result = "data:image/png;base64,";
    if (path.empty() || !image.load(FromUtf8(path)))
        return result;
    // Whatever format was loaded is written again as PNG, so the content agrees with the
    // "image/png" head.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return result;
    return result + png.toBase64().toStdString();
}

bool FileAdapter::saveScreenshotToDisk(const std::string& imageUrl, const std::string& filePath)
{
    QByteArray bytes;
    // Decoded before the folder is made, so a refused URL leaves nothing on disk.
    if (!DecodeDataUrl(imageUrl, bytes)) {
        std::fprintf(stderr, "FileAdapter::saveScreenshotToDisk: only data URLs are read\n");
        return false;
    }
    const std::string folder = getPathComponent(filePath);
    if (!folder.empty() && !exists(folder))
        createDirectory(folder);
    return ZFileSave::WriteWhole(filePath, bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool FileAdapter::setFilePermissions(const std::string& path, const std::string& mode)
{
    // At most four octal digits: three for user, group and others, and one in front for the
    // setuid, setgid and sticky bits.
    if (path.empty() || mode.empty() || mode.size() > 4)
        return false;
    mode_t bits = 0;
    for (char c : mode) {
        if (c < '0' || c > '7')
            return false;
        // Each digit shifts the earlier ones by three bits: "644" runs 6, 52, 420, which is octal
        // 0644.
        bits = static_cast<mode_t>(bits * 8 + static_cast<mode_t>(c - '0'));
    }
    if (::chmod(path.c_str(), bits) != 0) {
        ReportError("setFilePermissions", path, errno);
        return false;
    }
    return true;
}

bool FileAdapter::openUrl(const std::string& url)
{
    // StrictMode makes a malformed address invalid where the default mode would try to correct it.
    // The scheme test below then works on the address as it was given.
    const QUrl target(FromUtf8(url), QUrl::StrictMode);
    const QString scheme = target.scheme().toLower();
    bool allowed = target.isValid()
                   && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
                       || scheme == QLatin1String("mailto"));
    if (target.isValid() && scheme == QLatin1String("file")) {
        // Only what the program ships: a file in an unpacked workbook could
        // be a launcher the desktop runs.
        const QString resources = QFileInfo(FromUtf8(getApplicationResourcesPath())).canonicalFilePath();
        // Both paths are resolved before the comparison, so ".." and links cannot lead out of the
        // resources folder unnoticed. A missing file resolves to an empty path and is refused, and
        // without a resources folder every file URL is. The separator keeps a neighbour with a
        // longer name from matching.
        const QString local = QFileInfo(target.toLocalFile()).canonicalFilePath();
        allowed = !resources.isEmpty() && !local.isEmpty() && local.startsWith(resources + QLatin1Char('/'));
    }
    if (!allowed) {
        std::fprintf(stderr, "FileAdapter::openUrl: refused %s\n", url.c_str());
        return false;
    }
    static DesktopUrlOpener desktop;
    IUrlOpener* opener = sUrlOpener.load();
    // The pointer was loaded once, so the test and the call use the same opener even if another is
    // installed meanwhile.
    return (opener ? opener : &desktop)->openUrl(url);
}

void FileAdapter::printDocument(const std::string& contents)
{
    IPrintHost* host = sPrintHost.load();
    if (!host) {
        std::fprintf(stderr, "FileAdapter::printDocument: no printing installed\n");
        return;
    }
    host->printDocument(contents);
}

void FileAdapter::openFilePicker(const std::string& type, double x, double y)
{
    std::string path;
    IFilePanelHost* host = sFilePanelHost.load();
    if (!host) {
        std::fprintf(stderr, "FileAdapter::openFilePicker: no file panels installed\n");
    } else {
        // Set on each call because all adapters share one host: the adapter that opens a panel
        // becomes its delegate.
        host->setDelegate(this);
        // The upper-case copy serves only the search for "SAVE"; the host gets type as it was
        // passed in.
        std::string upper = type;
        // The unsigned char parameter matters: toupper is undefined for negative values, which
        // bytes of non-ASCII text can have as plain char.
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (upper.find("SAVE") != std::string::npos)
            path = host->openSavePanel(x, y, type);
        else
            path = host->displayMediaPicker(x, y, type);
    }
    // Called in every case, also without a host, so whoever waits for the selection gets an
    // answer.
    if (mDelegate)
        mDelegate->onMediaFileSelected(path);
}

std::vector<FolderEntry> FileAdapter::getFolderContents(const std::string& folderPath)
{
    std::vector<FolderEntry> entries;
    if (!exists(folderPath))
        return entries;
    std::vector<std::string> names;
    if (!PosixFiles::ListFolder(folderPath, names))
        return entries;
    // Hidden entries are not listed.
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& name) { return name[0] == '.'; }),
                names.end());
    // Byte order puts "B" before "a"; the order in which the folder is read is not fixed.
    std::sort(names.begin(), names.end());
    std::string base = folderPath;
    // Trailing separators go, except that of the root: "/a/" with "x" gives "/a/x", and "/" with
    // "etc" gives "/etc".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    for (const std::string& name : names) {
        FolderEntry entry;
        entry["filePath"] = base == "/" ? base + name : base + "/" + name;
        entry["filename"] = name;
        struct stat info;
        // stat follows links, so a link to a folder is listed as "folder". When it fails the entry
        // is kept without a "type".
        if (::stat(entry["filePath"].c_str(), &info) == 0)
            entry["type"] = S_ISDIR(info.st_mode) ? "folder" : "file";
        entries.push_back(entry);
    }
    return entries;
}

bool FileAdapter::zipFileAtPath(const std::string& source, const std::string& destination)
{
    // A workbook file is its archive behind one byte, 0x73 ("s"); every other
    // archive is plain. ".otklab" counts anywhere in the path, in the letter
    // case written here. Readers take the byte as preamble (the central
    // directory's offsets stay those of the bare archive), so both forms unzip
    // alike.
    const std::string prefix = destination.find(".otklab") != std::string::npos ? std::string("\x73") : std::string();
    return ZipManager::sharedInstance()->zipFileAtPath(source, destination, prefix);
}

bool FileAdapter::unzipFileAtPath(const std::string& source, const std::string& destination, std::string* reason)
{
    // A missing source returns before the zip service is asked, and reason is then left unchanged.
    if (!exists(source))
        return false;
    return ZipManager::sharedInstance()->unzipFileAtPath(source, destination, reason);
}

bool FileAdapter::unzipSpecificFileAtPath(const std::string& source, const std::string& targetName,
                                          const std::string& destination)
{
    return ZipManager::sharedInstance()->unzipSpecificFileAtPath(source, targetName, destination);
}

double FileAdapter::getZipProgress()
{
    // The figure comes from the shared ZipManager and is not kept per adapter.
    return ZipManager::sharedInstance()->getZipCompletionPercentage();
}

std::string FileAdapter::unzipFirstPageImageForEpubAtPath(const std::string& source, const std::string& destination)
{
    return ZipManager::sharedInstance()->unzipFirstPageImageForEpubAtPath(source, destination);
}

// The pointer is static, so it takes effect for all adapters. It is only borrowed: the host must
// stay alive while it is installed.
void FileAdapter::setFilePanelHost(IFilePanelHost* host)
{
    sFilePanelHost = host;
}

void FileAdapter::setPrintHost(IPrintHost* host)
{
    sPrintHost = host;
}

// The replacement is reached only through openUrl, after its checks, so it receives just the
// addresses that were allowed.
void FileAdapter::setUrlOpener(IUrlOpener* opener)
{
    sUrlOpener = opener;
}
