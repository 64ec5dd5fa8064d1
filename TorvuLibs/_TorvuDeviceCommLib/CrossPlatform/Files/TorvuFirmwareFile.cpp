/*
 * Reads firmware images into memory from Intel hex, S-record, cyacd and raw binary files, together
 * with their versions. ReadFirmwareFromFile prepares a filled image and has ReadHexOrSRecFile
 * place each decoded record in it; when the named file cannot be opened, it puts the image
 * together from separate bank files. Versions come from a versions.txt beside the file or, failing
 * that, from a "Version-" header. Paths go through ResolvePath, which forgives a wrong letter case
 * in the file name. The read methods report failure through mError, and ProcessRecord keeps the
 * extended address between lines, so records must be handled in file order.
 */
#include "Files/TorvuFirmwareFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

// One more than the longest piece ReadHexOrSRecFile takes as a line, which is 999 characters
// including the line end.
constexpr qint64 kMaxLine = 1000;
// "versions.txt" lines are read 255 characters at a time.
constexpr qint64 kMaxVersionsLine = 256;
constexpr int kBankFileSize = 0x10000;
// The first 48 KB of each bank file repeat the common area; the remaining 16 KB belong to the bank
// itself.
constexpr int kBankCommonSize = 0xC000;
// A whole bank file plus 256 spare bytes, the same margin ReadFirmwareFromFile adds to its main
// image.
constexpr int kBankScratchSize = 65792;
// The 12 characters of the version header and two more.
constexpr int kRawHeaderSize = 14;

// Builds the digit table at compile time. Each character that is not a hexadecimal digit maps to
// -1, so one lookup both converts and validates.
constexpr std::array<signed char, 256> MakeHexDigits()
{
    std::array<signed char, 256> value{};
    for (int i = 0; i < 256; ++i)
        value[size_t(i)] = -1;
    for (int i = 0; i < 10; ++i)
        value[size_t('0' + i)] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        value[size_t('a' + i)] = static_cast<signed char>(10 + i);
        value[size_t('A' + i)] = static_cast<signed char>(10 + i);
    }
    return value;
}
constexpr std::array<signed char, 256> kHexDigits = MakeHexDigits();

inline int HexDigit(char c)
{
    // The cast keeps characters above 127 from becoming a negative index where char is signed.
    return kHexDigits[static_cast<unsigned char>(c)];
}

// The value of the hexadecimal digits text[0..digits-1]; false for another character.
bool HexValue(const QByteArray& text, int from, int digits, unsigned int& value)
{
    if (from < 0 || from + digits > text.size())
        return false;
    // Each digit shifts the earlier ones up by four bits, so "1A" gives 26. More than eight digits
    // would not fit the result.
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
    // Unlike atoi this skips no leading blanks, so callers pass trimmed text. "12abc" gives 12,
    // and text without digits gives 0 and true.
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so a long run of digits stops here well before the 64-bit value
        // could overflow.
        if (value > std::numeric_limits<int>::max())
            return false;
    }
    if (negative)
        value = -value;
    return true;
}

bool IsWhiteSpaceOnly(const char* line, int size)
{
    for (int i = 0; i < size; ++i) {
        const char c = line[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

// major.minor (or major alone) as major << 16 | minor; 0 when it does not fit.
int ParseVersion(const QByteArray& text)
{
    const int dot = text.indexOf('.');
    qint64 major = 0;
    qint64 minor = 0;
    if (!LeadingInt(dot < 0 ? text : text.left(dot), major))
        return 0;
    if (dot >= 0 && !LeadingInt(text.mid(dot + 1), minor))
        return 0;
    // Worked out in 64 bits so that the range test sees the true value. "1.5" becomes 65541 and
    // "2" becomes 131072. A result of 0 can mean version 0 as well as unusable text.
    const qint64 version = major * 65536 + minor;
    if (version < std::numeric_limits<int>::min() || version > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(version);
}

// Grows the buffer to size with fill, or cuts it there.
void ResizeFilled(QByteArray& image, int size, char fill)
{
    // QByteArray::resize leaves added bytes uninitialised, so they are filled explicitly.
    const int old = image.size();
    image.resize(size);
    if (size > old)
        std::fill(image.begin() + old, image.end(), fill);
}

} // namespace

// Finds a file whose name differs only in letter case, as can happen on case-sensitive file
// systems: with app.hex on disk, "fw/APP.HEX" gives "fw/app.hex". Only the last path component is
// corrected, and the folder part stays as the caller wrote it.
QString TorvuFirmwareFile::ResolvePath(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.exists())
        return path;
    const QDir folder = info.dir();
    const QString name = info.fileName();
    QString found;
    int matches = 0;
    for (const QString& entry : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) {
            found = entry;
            ++matches;
        }
    }
    // With no match or several, the path goes back unchanged; choosing between files that differ
    // only in case would be a guess.
    if (matches != 1)
        return path;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? found : path.left(slash + 1) + found;
}

// Reads one entry per line: a file name, a version and optional "-opt-" words. Text after '#' is
// dropped, and lines with fewer than two words are skipped. A file that cannot be opened gives an
// empty list, and no error is set.
QList<TorvuFirmwareFile::VersionsEntry> TorvuFirmwareFile::ReadVersionsFile(const QString& path)
{
    QList<VersionsEntry> entries;
    QFile file(ResolvePath(path));
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    while (!file.atEnd()) {
        QByteArray line = file.readLine(kMaxVersionsLine);
        const int comment = line.indexOf('#');
        if (comment >= 0)
            line.truncate(comment);
        for (char& c : line) {
            if (c == '\t' || c == '\r' || c == '\n')
                c = ' ';
        }
        QList<QByteArray> words;
        for (const QByteArray& word : line.split(' ')) {
            if (!word.isEmpty())
                words.append(word);
        }
        if (words.size() < 2)
            continue;
        VersionsEntry entry;
        entry.mFileName = QString::fromUtf8(words[0].constData(), words[0].size());
        QByteArray version = words[1];
        // A prefix that ends in a colon is cut off, so "x:1.5" is read as "1.5".
        const int colon = version.indexOf(':', 1);
        if (colon >= 1)
            version = version.mid(colon + 1);
        entry.mVersion = ParseVersion(version);
        for (int i = 2; i < words.size(); ++i) {
            const QByteArray& option = words[i];
            if (!option.startsWith("-opt-nochrome") && !option.startsWith("-opt-osx") && !option.startsWith("-opt-all"))
                continue;
            // "-opt-all:2.1" sets the optional version to 131073. Without a colon the option
            // changes nothing, and with several options the last one that has a colon wins.
            const int at = option.indexOf(':');
            if (at >= 0)
                entry.mOptionalVersion = ParseVersion(option.mid(at + 1));
        }
        entries.append(entry);
    }
    return entries;
}

// The result points into the caller's list, so it is valid only while that list lives unchanged.
// The first match wins, and nullptr means there is none.
const TorvuFirmwareFile::VersionsEntry* TorvuFirmwareFile::FindVersionsEntry(const QList<VersionsEntry>& entries,
                                                                           const QString& fileName)
{
    for (const VersionsEntry& entry : entries) {
        if (entry.mFileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

// Decodes n bytes from 2 * n digits, high digit first: "1A2F" gives 0x1A and 0x2F. The caller must
// make sure that text holds that many characters.
bool TorvuFirmwareFile::ExtractHexData(const char* text, QByteArray& data, int n)
{
    if (!text || n < 0)
        return false;
    // All digits are checked before data is resized, so a failed call leaves data untouched.
    for (int i = 0; i < 2 * n; ++i) {
        if (HexDigit(text[i]) < 0)
            return false;
    }
    data.resize(n);
    for (int i = 0; i < n; ++i)
        data[i] = static_cast<char>((HexDigit(text[2 * i]) << 4) | HexDigit(text[2 * i + 1]));
    return true;
}

// Looks for the file's own name at the start of a line in the versions.txt of the same folder,
// ignoring case. The first such line decides, even when its version proves unusable. The result 0
// also stands for a missing file or no matching line.
int TorvuFirmwareFile::ExtractVersionFromVersionsFile(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral("./") : path.left(slash + 1);
    const QByteArray name = (slash < 0 ? path : path.mid(slash + 1)).toUtf8();
    QFile file(ResolvePath(folder + QStringLiteral("versions.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    while (!file.atEnd()) {
        const QByteArray line = StripLineEnd(file.readLine(100));
        if (line.size() <= name.size())
            continue;
        if (line.left(name.size()).toLower() != name.toLower())
            continue;
        // Trimmed because LeadingInt does not skip the blanks between name and version.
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

// A version found in versions.txt takes precedence over the file's own header. hasHeader reports
// the header whichever source was used, because the readers need it to skip those bytes. mError is
// set only when the file cannot be opened.
int TorvuFirmwareFile::ExtractVersionFromFile(const QString& path, bool* hasHeader)
{
    if (hasHeader)
        *hasHeader = false;
    QFile file(ResolvePath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        mError = CannotOpen;
        return 0;
    }
    const QByteArray head = file.read(12);
    const bool header = head.startsWith("Version-");
    if (hasHeader)
        *hasHeader = header;
    int version = ExtractVersionFromVersionsFile(path);
    // The header is "Version-" with two decimal digits each for major and minor, so "Version-0203"
    // gives 2 * 65536 + 3 = 131075.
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

// Offered with TorvuFirmwareFile's interface; only the tests ask for it.
bool TorvuFirmwareFile::ProcessLine(const QByteArray& line, unsigned int* address, int* count, int* type,
                                    QByteArray& data)
{
    return ProcessRecord(line.constData(), line.size(), address, count, type, data);
}

// Decodes one S-record or Intel hex line. True with a count of 0 means a valid record without
// image data. For Intel hex, address records change mExtendedAddress, which later data records
// depend on. A failed call leaves count and data empty.
bool TorvuFirmwareFile::ProcessRecord(const char* line, int size, unsigned int* address, int* count, int* type,
                                      QByteArray& data)
{
    *count = 0;
    *type = 0;
    *address = 0;
    data.resize(0);
    if (size < 2)
        return false;
    // digits hexadecimal digits at from as one value; false past the line or for another character.
    const auto hexValue = [line, size](int from, int digits, unsigned int& value) {
        if (from < 0 || from + digits > size)
            return false;
        value = 0;
        for (int i = 0; i < digits; ++i) {
            const int d = HexDigit(line[from + i]);
            if (d < 0)
                return false;
            value = (value << 4) | static_cast<unsigned int>(d);
        }
        return true;
    };
    // n bytes from the digit pairs at from into data; their sum goes to sum.
    const auto bytesAt = [line, &data](int from, int n, unsigned int& sum) {
        // No bounds are checked here; both callers first compare the line's size with the length
        // the record claims.
        data.resize(n);
        char* out = data.data();
        for (int i = 0; i < n; ++i) {
            const int high = HexDigit(line[from + 2 * i]);
            const int low = HexDigit(line[from + 2 * i + 1]);
            if (high < 0 || low < 0)
                return false;
            const unsigned int byte = static_cast<unsigned int>((high << 4) | low);
            out[i] = static_cast<char>(byte);
            sum += byte;
        }
        return true;
    };
    unsigned int field = 0;

    if (line[0] == 'S') {
        const char kind = line[1];
        if (kind < '0' || kind > '9')
            return false;
        *type = kind - '0';
        if (kind != '1' && kind != '2' && kind != '3')
            return true;  // header, count and start records carry no data
        // S1, S2 and S3 records have addresses of 2, 3 and 4 bytes.
        const int addressBytes = kind - '0' + 1;
        unsigned int total = 0;
        if (!hexValue(2, 2, total))
            return false;
        // The record's length field also counts the address and the checksum byte. For an S1
        // record with length 0x13, that is 19 - 3 = 16 data bytes, and the line needs at least 8 +
        // 32 + 2 = 42 characters.
        const int n = static_cast<int>(total) - (addressBytes + 1);
        if (n < 0 || !hexValue(4, 2 * addressBytes, field))
            return false;
        const int dataStart = 4 + 2 * addressBytes;
        if (size < dataStart + 2 * n + 2)
            return false;
        // Images are flashed into devices: a damaged record is refused.
        unsigned int sum = total;
        // The checksum covers the address byte by byte, so the combined value is taken apart
        // again. An S-record's bytes including its checksum must add up to 0xFF in the low byte.
        for (int i = 0; i < addressBytes; ++i)
            sum += (field >> (8 * i)) & 0xFF;
        unsigned int checksum = 0;
        if (!bytesAt(dataStart, n, sum) || !hexValue(dataStart + 2 * n, 2, checksum) ||
            ((sum + checksum) & 0xFF) != 0xFF) {
            data.resize(0);
            return false;
        }
        *address = field;
        *count = n;
        return true;
    }

    if (line[0] == ':') {
        unsigned int n = 0;
        unsigned int offset = 0;
        unsigned int recordType = 0;
        if (!hexValue(1, 2, n) || !hexValue(3, 4, offset) || !hexValue(7, 2, recordType))
            return false;
        if (size < 9 + 2 * static_cast<int>(n) + 2)
            return false;
        // Length, both offset bytes and the type belong to the sum. For Intel hex the total
        // including the checksum must be 0 in the low byte, unlike the 0xFF of S-records.
        unsigned int sum = n + (offset >> 8) + (offset & 0xFF) + recordType;
        unsigned int checksum = 0;
        if (!bytesAt(9, static_cast<int>(n), sum) || !hexValue(9 + 2 * static_cast<int>(n), 2, checksum) ||
            ((sum + checksum) & 0xFF) != 0) {
            data.resize(0);
            return false;
        }
        *type = static_cast<int>(recordType);
        const auto byteAt = [&data](int i) { return static_cast<unsigned int>(static_cast<unsigned char>(data[i])); };
        switch (recordType) {
        case 0:
            *address = mExtendedAddress + offset;
            *count = static_cast<int>(n);
            return true;
        // The end record clears the base address, so it cannot carry over into records read
        // afterwards.
        case 1:
            mExtendedAddress = 0;
            break;
        // A segment base counts in units of 16 bytes: 0x1000 moves the following data to 0x10000.
        case 2:
            if (n == 2)
                mExtendedAddress = ((byteAt(0) << 8) | byteAt(1)) * 16u;
            break;
        // This record gives the upper 16 address bits: 0x0800 moves the following data to
        // 0x08000000.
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
        // Only data records carry bytes.
        data.resize(0);
        return true;
    }
    return false;
}

// Reads a row line: a colon, two digits of array, four of row, four of byte count, then the data
// and two closing digits. The outputs are written only on success.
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
    // The fixed fields take 11 characters. A count of 0x0080 is 128 bytes, so the line needs at
    // least 11 + 256 + 2 = 269.
    if (line.size() < 11 + 2 * static_cast<int>(n) + 2)
        return false;
    if (!ExtractHexData(line.constData() + 11, data, static_cast<int>(n)))
        return false;
    *arrayId = static_cast<int>(id);
    *row = static_cast<int>(rowNumber);
    *count = static_cast<int>(n);
    return true;
}

// Places the file's data in image, relative to start. The caller supplies the image already
// filled, and bytes no record covers keep that fill. On return the image ends at the highest byte
// written, so it is empty when no record lay in the window.
bool TorvuFirmwareFile::ReadHexOrSRecFile(const QString& path, QByteArray& image, unsigned int start,
                                          unsigned int length)
{
    bool hasHeader = false;
    mVersion = ExtractVersionFromFile(path, &hasHeader);
    const bool cypress = path.right(5).compare(QLatin1String("cyacd"), Qt::CaseInsensitive) == 0;

    QFile file(ResolvePath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        mError = CannotOpen;
        return false;
    }
    if (hasHeader) {
        // Moves past the version header and its line end, which may be CR LF or a single
        // character.
        file.seek(12);
        char c = 0;
        if (file.getChar(&c) && c == '\r')
            file.getChar(&c);
    }
    // The file is read whole and cut into lines of at most kMaxLine - 1
    // characters, as a line-by-line read would deliver them.
    const QByteArray text = file.readAll();
    int position = 0;
    const auto nextLine = [&text, &position](const char** begin, int* size) {
        if (position >= text.size())
            return false;
        const char* base = text.constData();
        const int limit = std::min<int>(text.size(), position + int(kMaxLine) - 1);
        const void* newline = std::memchr(base + position, '\n', size_t(limit - position));
        const int stop = newline ? int(static_cast<const char*>(newline) - base) + 1 : limit;
        *begin = base + position;
        *size = stop - position;
        position = stop;
        return true;
    };
    const char* raw = nullptr;
    int rawSize = 0;
    // The first line of a cyacd file is not a row and is passed over.
    if (cypress)
        nextLine(&raw, &rawSize);

    // Reset for each file, so addresses from an earlier one cannot shift this one's records.
    mEntryAddress = 0;
    mExtendedAddress = 0;
    quint64 highest = 0;
    const quint64 windowEnd = static_cast<quint64>(start) + length;
    QByteArray data;
    // A line of at most 999 characters holds fewer than 500 data bytes, so this one buffer is
    // large enough for each record.
    data.reserve(int(kMaxLine) / 2);

    while (nextLine(&raw, &rawSize)) {
        int size = rawSize;
        while (size > 0 && (raw[size - 1] == '\n' || raw[size - 1] == '\r'))
            --size;
        unsigned int address = 0;
        int count = 0;
        if (cypress) {
            int arrayId = 0;
            int row = 0;
            if (!ProcessCypressLine(QByteArray::fromRawData(raw, size), &arrayId, &row, &count, data) ||
                count != kCypressRowSize) {
                mError = BadLine;
                return false;
            }
            // Array and row form one running row number, with 256 rows to an array. With start
            // 0x2000, row 40 of array 0 is 40 - 32 = 8 rows past start.
            address = (static_cast<unsigned int>(arrayId * 256 + row) - start / 256u) * kCypressRowSize + start;
        } else {
            int type = 0;
            if (!ProcessRecord(raw, size, &address, &count, &type, data)) {
                // An empty line anywhere neither ends the image early nor leaves fill after it.
                if (IsWhiteSpaceOnly(raw, rawSize))
                    continue;
                mError = BadLine;
                return false;
            }
        }
        if (count <= 0)
            continue;
        // Computed in 64 bits, because a record near the top of the 32-bit range could wrap to a
        // small end address and pass the window test.
        const quint64 end = static_cast<quint64>(address) + static_cast<quint64>(count);
        // A record must lie wholly inside the window; one that crosses either edge is left out
        // entirely and is not an error.
        if (address < start || end > windowEnd)
            continue;
        const int offset = static_cast<int>(address - start);
        if (image.size() < offset + count)
            image.resize(offset + count);
        std::memcpy(image.data() + offset, data.constData(), static_cast<size_t>(count));
        highest = qMax<quint64>(highest, end - start);
    }
    // Cuts off the unused fill at the end. Gaps between records stay filled.
    image.resize(static_cast<int>(highest));
    return true;
}

// Tries the named file as a complete image first, then the bank files beside it. The image is
// sized and filled beforehand, so addresses the file leaves out hold the fill value.
bool TorvuFirmwareFile::ReadFirmwareFromFile(const QString& path, unsigned int start, unsigned int length, int fill)
{
    mError = NoError;
    mBankMask = 0;
    mStartAddress = start;
    mImage.clear();
    // A window beyond what a buffer can hold is no image of any device.
    if (length > static_cast<unsigned int>(std::numeric_limits<int>::max() - 256)) {
        mError = BadLine;
        return false;
    }
    ResizeFilled(mImage, static_cast<int>(length) + 256, static_cast<char>(fill));
    qDebug("Loading firmware file: %s", qPrintable(path));
    if (ReadHexOrSRecFile(path, mImage, start, length)) {
        // Bits 0 to 3, the same mask that a lone .h03 bank file produces below.
        mBankMask = 15;
        return true;
    }
    // Only a file that cannot be opened leads to the bank files. One that is present but damaged
    // is reported instead of being replaced by other data.
    if (mError != CannotOpen)
        return false;

    // Removes a four-character extension, so "fw.hex" leads to "fw.h03" through "fw.h06".
    const QString base = path.left(path.size() - 4);
    QByteArray common;
    bool haveFirst = false;
    bool haveBank3 = false;
    int version = 0;
    for (int n = 3; n <= 6; ++n) {
        // Cleared for each bank, so a CannotOpen seen below belongs to this file and not to the
        // one before.
        mError = NoError;
        QByteArray scratch(kBankScratchSize, '\0');
        if (!ReadHexOrSRecFile(base + QStringLiteral(".h0") + QString::number(n), scratch, 0, kBankFileSize)) {
            if (mError == CannotOpen)
                continue;
            return false;
        }
        // Kept aside because trying a missing bank file next would set mVersion back to 0.
        version = mVersion;
        // ReadHexOrSRecFile has cut scratch to its highest byte. Padding it again lets the common
        // areas be compared at equal length and keeps the copy of the bank part in range.
        ResizeFilled(scratch, kBankFileSize, '\0');
        // The first bank file found supplies the common area. Each later one must match it byte
        // for byte, since banks from different builds would not work together.
        if (!haveFirst) {
            common = scratch.left(kBankCommonSize);
            if (mImage.size() < kBankCommonSize)
                ResizeFilled(mImage, kBankCommonSize, static_cast<char>(fill));
            std::copy(common.constBegin(), common.constEnd(), mImage.begin());
            haveFirst = true;
        } else if (scratch.left(kBankCommonSize) != common) {
            mError = BanksDisagree;
            return false;
        }
        const int offset = (n - 3) * kBankSize + kBankCommonSize;
        // Ends the image exactly behind this bank. Banks come in rising order, so no earlier bank
        // is cut, and the place of a skipped bank is left as fill.
        ResizeFilled(mImage, (n - 3) * kBankSize + kBankFileSize, static_cast<char>(fill));
        std::copy(scratch.constBegin() + kBankCommonSize, scratch.constEnd(), mImage.begin() + offset);
        mBankMask = static_cast<unsigned char>(mBankMask | (1u << n));
        if (n == 3)
            haveBank3 = true;
    }
    mVersion = version;
    if (haveBank3) {
        // Bank 3 is required, and with it bits 0 to 2 are set too. Files .h03 and .h05 together
        // give 0x28 | 7 = 0x2F.
        mBankMask = static_cast<unsigned char>(mBankMask | 7u);
        // A missing later bank leaves CannotOpen behind, which must not outlive a successful read.
        mError = NoError;
        return true;
    }
    mError = CannotOpen;
    return false;
}

// Takes the file's bytes as the image without decoding. There are no addresses in such a file, so
// the image starts at 0 and the bank mask stays empty.
bool TorvuFirmwareFile::ReadDataFromRawBinaryFile(const QString& path)
{
    mError = NoError;
    mStartAddress = 0;
    mBankMask = 0;
    mImage.clear();
    bool hasHeader = false;
    mVersion = ExtractVersionFromFile(path, &hasHeader);
    QFile file(ResolvePath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        mError = CannotOpen;
        return false;
    }
    const qint64 size = file.size();
    // The header is skipped only when data follows it; a file of 14 bytes or fewer is read whole.
    const qint64 skip = hasHeader && size > kRawHeaderSize ? kRawHeaderSize : 0;
    // The size must fit the int that ReadFirmwareFromFile also uses as its limit for an image.
    if (size - skip > std::numeric_limits<int>::max() || !file.seek(skip)) {
        mError = ShortRead;
        return false;
    }
    mImage = file.read(size - skip);
    // A read can deliver fewer bytes than the size promised, and a partial image must not be taken
    // for a complete one.
    if (mImage.size() != size - skip) {
        mError = ShortRead;
        return false;
    }
    return true;
}
