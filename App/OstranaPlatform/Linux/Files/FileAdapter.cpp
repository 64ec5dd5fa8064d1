#include "Files/FileAdapter.h"

#include "Settings/ZSettings.h"
#include "SourceResourcesFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTextCodec>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

FileAdapter* FileAdapter::sInstance = nullptr;

namespace {

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string ToUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Platform errors go to standard error, beside (not into) the log.
void ReportError(const char* operation, const std::string& path, int error)
{
    std::fprintf(stderr, "FileAdapter::%s: %s: %s\n", operation, path.c_str(), std::strerror(error));
}

std::string ExistingFolder(const QString& folder)
{
    if (folder.isEmpty())
        return std::string();
    const QString clean = QDir::cleanPath(folder);
    return QFileInfo(clean).isDir() ? ToUtf8(clean) : std::string();
}

bool IsValidUtf8(const QByteArray& bytes)
{
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    codec->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

FileAdapter* FileAdapter::getInstance()
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new FileAdapter;
    return sInstance;
}

std::string FileAdapter::getApplicationSupportPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::string();
    return ToUtf8(QDir::cleanPath(data) + QStringLiteral("/Torvu/Ostrana"));
}

std::string FileAdapter::getApplicationResourcesPath()
{
    ZSettings settings(QSettings::UserScope);
    const QString configured = settings.value(QStringLiteral("Paths/ResourcesFolder")).toString();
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
    if (file.error() != QFileDevice::NoError || !IsValidUtf8(bytes))
        return std::string();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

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
    while (done < *length) {
        const qint64 n = file.read(reinterpret_cast<char*>(buffer) + done, static_cast<qint64>(*length - done));
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (done != *length) {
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
    const int error = errno;
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (!ok) {
        ReportError("copy", destination, error);
        ::unlink(destination.c_str());
    }
    return ok;
}
