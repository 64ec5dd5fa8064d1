#include "Files/TorvuFirmwareFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 kMaxLine = 1000;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of the hexadecimal digits text[0..digits-1]; false for another character.
bool HexValue(const QByteArray& text, int from, int digits, unsigned int& value)
{
    if (from < 0 || from + digits > text.size())
        return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = HexDigit(text[from + i]);
        if (d < 0)
            return false;
        value = (value << 4) | static_cast<unsigned int>(d);
    }
    return true;
}

QByteArray StripLineEnd(QByteArray line)
{
    while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r')))
        line.chop(1);
    return line;
}

// The leading decimal digits of text, as atoi reads them; false when they do
// not fit an int.
bool LeadingInt(const QByteArray& text, qint64& value)
{
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<int>::max())
            return false;
    }
    if (negative)
        value = -value;
    return true;
}

} // namespace

bool TorvuFirmwareFile::ExtractHexData(const char* text, QByteArray& data, int n)
{
    if (!text || n < 0)
        return false;
    for (int i = 0; i < 2 * n; ++i) {
        if (HexDigit(text[i]) < 0)
            return false;
    }
    data.resize(n);
    for (int i = 0; i < n; ++i)
        data[i] = static_cast<char>((HexDigit(text[2 * i]) << 4) | HexDigit(text[2 * i + 1]));
    return true;
}

int TorvuFirmwareFile::ExtractVersionFromVersionsFile(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral("./") : path.left(slash + 1);
    const QByteArray name = (slash < 0 ? path : path.mid(slash + 1)).toUtf8();
    QFile file(folder + QStringLiteral("versions.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    while (!file.atEnd()) {
        const QByteArray line = StripLineEnd(file.readLine(100));
        if (line.size() <= name.size())
            continue;
        if (line.left(name.size()).toLower() != name.toLower())
            continue;
        const QByteArray rest = line.mid(name.size()).trimmed();
        const int dot = rest.indexOf('.');
        qint64 major = 0;
        qint64 minor = 0;
        if (!LeadingInt(dot < 0 ? rest : rest.left(dot), major))
            return 0;
        if (dot >= 0 && !LeadingInt(rest.mid(dot + 1), minor))
            return 0;
        // A version the int result cannot hold is a problem of the file, not of the read.
        const qint64 version = major * 65536 + minor;
        if (version < std::numeric_limits<int>::min() || version > std::numeric_limits<int>::max())
            return 0;
        return static_cast<int>(version);
    }
    return 0;
}

int TorvuFirmwareFile::ExtractVersionFromFile(const QString& path, bool* hasHeader)
{
    if (hasHeader)
        *hasHeader = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        mError = CannotOpen;
        return 0;
    }
    const QByteArray head = file.read(12);
    const bool header = head.startsWith("Version-");
    if (hasHeader)
        *hasHeader = header;
    int version = ExtractVersionFromVersionsFile(path);
    if (version == 0 && header && head.size() >= 12) {
        bool okMajor = false;
        bool okMinor = false;
        const int major = head.mid(8, 2).toInt(&okMajor);
        const int minor = head.mid(10, 2).toInt(&okMinor);
        if (okMajor && okMinor)
            version = major * 65536 + minor;
    }
    return version;
}

bool TorvuFirmwareFile::ProcessLine(const QByteArray& line, unsigned int* address, int* count, int* type,
                                    QByteArray& data)
{
    *count = 0;
    *type = 0;
    *address = 0;
    data.clear();
    if (line.size() < 2)
        return false;
    unsigned int field = 0;

    if (line[0] == 'S') {
        const char kind = line[1];
        if (kind < '0' || kind > '9')
            return false;
        *type = kind - '0';
        if (kind != '1' && kind != '2' && kind != '3')
            return true;  // header, count and start records carry no data
        const int addressBytes = kind - '0' + 1;
        unsigned int total = 0;
        if (!HexValue(line, 2, 2, total))
            return false;
        const int n = static_cast<int>(total) - (addressBytes + 1);
        if (n < 0 || !HexValue(line, 4, 2 * addressBytes, field))
            return false;
        const int dataStart = 4 + 2 * addressBytes;
        if (line.size() < dataStart + 2 * n + 2)
            return false;
        if (!ExtractHexData(line.constData() + dataStart, data, n))
            return false;
        *address = field;
        *count = n;
        return true;
    }

    if (line[0] == ':') {
        unsigned int n = 0;
        unsigned int offset = 0;
        unsigned int recordType = 0;
        if (!HexValue(line, 1, 2, n) || !HexValue(line, 3, 4, offset) || !HexValue(line, 7, 2, recordType))
            return false;
        if (line.size() < 9 + 2 * static_cast<int>(n) + 2)
            return false;
        QByteArray bytes;
        if (!ExtractHexData(line.constData() + 9, bytes, static_cast<int>(n)))
            return false;
        *type = static_cast<int>(recordType);
        const auto byteAt = [&](int i) { return static_cast<unsigned int>(static_cast<unsigned char>(bytes[i])); };
        switch (recordType) {
        case 0:
            *address = mExtendedAddress + offset;
            *count = static_cast<int>(n);
            data = bytes;
            break;
        case 1:
            mExtendedAddress = 0;
            break;
        case 2:
            if (n == 2)
                mExtendedAddress = ((byteAt(0) << 8) | byteAt(1)) * 16u;
            break;
        case 4:
            if (n == 2)
                mExtendedAddress = ((byteAt(0) << 8) | byteAt(1)) * 65536u;
            break;
        case 5:
            if (n == 4)
                mEntryAddress = (byteAt(0) << 24) | (byteAt(1) << 16) | (byteAt(2) << 8) | byteAt(3);
            break;
        default:
            break;
        }
        return true;
    }
    return false;
}

bool TorvuFirmwareFile::ProcessCypressLine(const QByteArray& line, int* arrayId, int* row, int* count,
                                           QByteArray& data)
{
    unsigned int id = 0;
    unsigned int rowNumber = 0;
    unsigned int n = 0;
    if (line.isEmpty() || line[0] != ':')
        return false;
    if (!HexValue(line, 1, 2, id) || !HexValue(line, 3, 4, rowNumber) || !HexValue(line, 7, 4, n))
        return false;
    if (line.size() < 11 + 2 * static_cast<int>(n) + 2)
        return false;
    if (!ExtractHexData(line.constData() + 11, data, static_cast<int>(n)))
        return false;
    *arrayId = static_cast<int>(id);
    *row = static_cast<int>(rowNumber);
    *count = static_cast<int>(n);
    return true;
}

bool TorvuFirmwareFile::ReadHexOrSRecFile(const QString& path, QByteArray& image, unsigned int start,
                                          unsigned int length)
{
    bool hasHeader = false;
    mVersion = ExtractVersionFromFile(path, &hasHeader);
    const bool cypress = path.right(5).compare(QLatin1String("cyacd"), Qt::CaseInsensitive) == 0;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        mError = CannotOpen;
        return false;
    }
    if (hasHeader) {
        file.seek(12);
        char c = 0;
        if (file.getChar(&c) && c == '\r')
            file.getChar(&c);
    }
    if (cypress)
        file.readLine(kMaxLine);

    mEntryAddress = 0;
    mExtendedAddress = 0;
    quint64 highest = 0;
    const quint64 windowEnd = static_cast<quint64>(start) + length;

    while (!file.atEnd()) {
        const QByteArray raw = file.readLine(kMaxLine);
        const QByteArray line = StripLineEnd(raw);
        unsigned int address = 0;
        int count = 0;
        QByteArray data;
        if (cypress) {
            int arrayId = 0;
            int row = 0;
            if (!ProcessCypressLine(line, &arrayId, &row, &count, data) || count != kCypressRowSize) {
                mError = BadLine;
                return false;
            }
            address = (static_cast<unsigned int>(arrayId * 256 + row) - start / 256u) * kCypressRowSize + start;
        } else {
            int type = 0;
            if (!ProcessLine(line, &address, &count, &type, data)) {
                if (!raw.isEmpty() && (raw[0] == '\n' || raw[0] == '\r' || raw[0] == ' '))
                    return true;
                mError = BadLine;
                return false;
            }
        }
        if (count <= 0)
            continue;
        const quint64 end = static_cast<quint64>(address) + static_cast<quint64>(count);
        if (address < start || end > windowEnd)
            continue;
        const int offset = static_cast<int>(address - start);
        if (image.size() < offset + count)
            image.resize(offset + count);
        std::copy(data.constBegin(), data.constEnd(), image.begin() + offset);
        highest = qMax<quint64>(highest, end - start);
    }
    image.resize(static_cast<int>(highest));
    return true;
}
