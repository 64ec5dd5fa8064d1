// ZIP64 archives: sizes, header offsets, the entry count and the directory's
// place in ZIP64 records (the extra field of each directory record, the
// ZIP64 end record and its locator). The archives are made here: by Python's
// zipfile, by zip, and by a recipe below that writes the records byte by
// byte as the format lays them out; Python's zipfile reads each back first,
// so that a fault of the recipe does not pass for one of the reader.
#include "Zip/ZipFixture.h"
#include "Zip/ZipTestSupport.h"

#include "Zip/ZipManager.h"

#include "SmallFileSystem.h"

#include <gtest/gtest.h>

#include <minizip/zip.h>

#include <QByteArray>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtEndian>

#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using OstraTest::ReadFile;
using ZipTest::Names;
using ZipTest::ReadBack;
using ZipTest::ZipFixture;

std::string S(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

// argv: a file holding a JSON list of [output path, layout]. A layout is {"entries":
// [{"name", "data", "repeat": n (the data n times), "stored", "gap": bytes
// of hole before its header}], "prefix": hex, "big": the directory fields
// written as all ones with their value in the ZIP64 extra field, of
// "size", "compressed", "offset" (all three when missing), "short": the
// extra field one value short}. Every local header holds both sizes in a
// ZIP64 field; the ZIP64 end record and its locator always follow the
// directory, and the end record has all its counts and places all ones.
const char* const kMakeZip64 = R"PY(
import sys, json, struct, zlib
def build(out, layout):
    big = layout.get('big', ['size', 'compressed', 'offset'])
    f = open(out, 'wb')
    prefix = bytes.fromhex(layout.get('prefix', ''))
    f.write(prefix)
    central = b''
    for e in layout['entries']:
        if e.get('gap'):
            f.seek(e['gap'], 1)
        offset = f.tell() - len(prefix)
        data = e.get('data', '').encode() * e.get('repeat', 1)
        crc = zlib.crc32(data)
        if e.get('stored'):
            method, packed = 0, data
        else:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            method, packed = 8, c.compress(data) + c.flush()
        name = e['name'].encode()
        local_extra = struct.pack('<HHQQ', 1, 16, len(data), len(packed))
        f.write(struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, method, 0, 0x5021, crc, 0xffffffff, 0xffffffff,
                            len(name), len(local_extra)) + name + local_extra + packed)
        fields, usize, csize, off = [], len(data), len(packed), offset
        if 'size' in big:
            fields.append(usize); usize = 0xffffffff
        if 'compressed' in big:
            fields.append(csize); csize = 0xffffffff
        if 'offset' in big or offset >= 0xffffffff:
            fields.append(off); off = 0xffffffff
        if layout.get('short'):
            fields = fields[:-1]
        extra = struct.pack('<HH', 1, 8 * len(fields)) + b''.join(struct.pack('<Q', v) for v in fields)
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, method, 0, 0x5021, crc, csize, usize,
                               len(name), len(extra), 0, 0, 0, 0, off) + name + extra
    start = f.tell() - len(prefix)
    f.write(central)
    end64 = f.tell() - len(prefix)
    n = len(layout['entries'])
    f.write(struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, n, n, len(central), start))
    f.write(struct.pack('<IIQI', 0x07064b50, 0, end64, 1))
    f.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xffff, 0xffff, 0xffffffff, 0xffffffff, 0))
for out, layout in json.load(open(sys.argv[1])):
    build(out, layout)
)PY";

// argv: output path, "pipe" or "file", then name and text pairs. Python's
// zipfile with ZIP64 sizes forced in every local header, deflated and stored
// by turns; into a pipe it writes data descriptors.
const char* const kZipfileForced = R"PY(
import sys, zipfile, io
class Pipe(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
out, how, pairs = sys.argv[1], sys.argv[2], sys.argv[3:]
f = open(out, 'wb')
with zipfile.ZipFile(Pipe(f) if how == 'pipe' else f, 'w') as z:
    for i in range(0, len(pairs), 2):
        info = zipfile.ZipInfo(pairs[i], (2020, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_STORED if i % 4 else zipfile.ZIP_DEFLATED
        with z.open(info, 'w', force_zip64=True) as entry:
            entry.write(pairs[i + 1].encode())
f.close()
)PY";

// The entries every archive here holds: small ones and one over two blocks
// of the reader. (An empty file that is stored comes back as a folder.)
std::map<QString, QByteArray> Contents()
{
    QByteArray long_;
    for (int i = 0; i < 15000; ++i)
        long_ += QByteArray::number(i * 7919 % 10007) + ',';
    return {{QStringLiteral("EPUB/config/main.xml"), "<OstraExperiment version=\"2\"/>"},
            {QStringLiteral("EPUB/config/toc.json"), "{}"},
            {QStringLiteral("EPUB/html/page_0.html"), long_},
            {QStringLiteral("EPUB/html/page_1.html"), "<p>one</p>"}};
}

// Runs the recipe for (path, layout) pairs.
bool MakeZip64(const QList<QPair<QString, QByteArray>>& archives)
{
    QByteArray list = "[";
    for (const auto& archive : archives) {
        if (list.size() > 1)
            list += ",";
        list += "[" + QJsonDocument(QJsonArray{archive.first}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + ","
                + archive.second + "]";
    }
    // Through a file: one argument holds no more than 128 KiB.
    QTemporaryFile jobs;
    if (!jobs.open() || jobs.write(list + "]") != list.size() + 1 || !jobs.flush())
        return false;
    return !ZipTest::Python(QString::fromUtf8(kMakeZip64), {jobs.fileName()}).isNull();
}

QByteArray Layout(const QString& extra = QString())
{
    QJsonArray entries;
    for (const auto& entry : Contents()) {
        QJsonObject object{{"name", entry.first}, {"data", QString::fromLatin1(entry.second)}};
        if (entry.first.endsWith(QLatin1String(".json")))
            object.insert(QStringLiteral("stored"), true);
        entries.append(object);
    }
    QJsonObject layout{{"entries", entries}};
    const QJsonObject more = QJsonDocument::fromJson(extra.toUtf8()).object();
    for (auto it = more.begin(); it != more.end(); ++it)
        layout.insert(it.key(), it.value());
    return QJsonDocument(layout).toJson(QJsonDocument::Compact);
}

bool RunZip(const QString& folder, const QString& command)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class ZipSixtyFour : public ZipFixture
{
protected:
    // The contents as files below Path("src"), for zip to pack.
    void WriteSources()
    {
        for (const auto& entry : Contents())
            Write("src/" + entry.first, entry.second);
    }

    // Unpacks the archive and compares every file with what went in.
    void ExpectUnpacksWhole(const QString& archive, const QString& what)
    {
        SCOPED_TRACE(what.toStdString());
        const QJsonObject listing = ReadBack(archive);
        ASSERT_FALSE(listing.isEmpty()) << "Python's zipfile reads the archive";
        EXPECT_TRUE(listing.value(QStringLiteral("bad")).isNull());
        const QString out = Path("out/" + QFileInfo(archive).fileName());
        std::string reason = "not cleared";
        ASSERT_TRUE(Zip()->unzipFileAtPath(S(archive), S(out), &reason)) << reason;
        EXPECT_EQ(reason, "");
        for (const auto& entry : Contents())
            EXPECT_EQ(ReadFile(out + "/" + entry.first), entry.second) << entry.first.toStdString();
        EXPECT_DOUBLE_EQ(Zip()->getZipCompletionPercentage(), 1.0);
    }
};

// The ZIP64 forms that tools write, each with the same three entries.
TEST_F(ZipSixtyFour, ArchivesWithZip64RecordsOpenWithEveryByte)
{
    struct Made
    {
        const char* what;
        QString layout;
    };
    const Made made[] = {
        {"sizes and offsets in the directory's ZIP64 fields", QString()},
        {"only the sizes there", QStringLiteral(R"({"big": ["size", "compressed"]})")},
        {"only the uncompressed size there, as zip -fz writes", QStringLiteral(R"({"big": ["size"]})")},
        {"only the offsets there", QStringLiteral(R"({"big": ["offset"]})")},
        {"no ZIP64 field, the end record's counts and places all ones", QStringLiteral(R"({"big": []})")},
        {"the workbook prefix byte in front", QStringLiteral(R"({"prefix": "73"})")},
        {"ten bytes in front and only offsets",
         QStringLiteral(R"({"prefix": "00112233445566778899", "big": ["offset"]})")},
    };
    QList<QPair<QString, QByteArray>> jobs;
    for (int i = 0; i < int(sizeof made / sizeof made[0]); ++i)
        jobs << qMakePair(Path(QStringLiteral("made%1.zip").arg(i)), Layout(made[i].layout));
    ASSERT_TRUE(MakeZip64(jobs));
    for (int i = 0; i < int(sizeof made / sizeof made[0]); ++i)
        ExpectUnpacksWhole(jobs[i].first, QString::fromLatin1(made[i].what));

    // Python's zipfile with ZIP64 sizes forced into a file and into a pipe.
    for (const char* how : {"file", "pipe"}) {
        QStringList arguments{Path(QStringLiteral("zipfile-%1.zip").arg(how)), QString::fromLatin1(how)};
        for (const auto& entry : Contents())
            arguments << entry.first << QString::fromLatin1(entry.second);
        ASSERT_FALSE(ZipTest::Python(QString::fromUtf8(kZipfileForced), arguments).isNull());
        ExpectUnpacksWhole(arguments[0], QStringLiteral("zipfile, forced ZIP64, into a ") + how);
    }

    // zip with ZIP64 forced into a file, and zip streamed through a pipe.
    // (zip -fz into a pipe writes 0xffffffff for the directory's place and no
    // ZIP64 end record: unzip -t refuses that too.)
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()) << "the zip package";
    WriteSources();
    ASSERT_TRUE(RunZip(Path("src"), QStringLiteral("zip -q -r -fz ../zip-fz.zip EPUB")));
    ExpectUnpacksWhole(Path("zip-fz.zip"), QStringLiteral("zip -fz"));
    ASSERT_TRUE(RunZip(Path("src"), QStringLiteral("zip -q -r - EPUB | cat > ../zip-pipe.zip")));
    ExpectUnpacksWhole(Path("zip-pipe.zip"), QStringLiteral("zip through a pipe, with data descriptors"));
}

// The other archivers' forms: bsdtar plain, with ZIP64 records and streamed
// with them; 7z deflating, and 7z with Deflate64 and bzip2, which are
// refused with the method named.
TEST_F(ZipSixtyFour, ArchivesOfBsdtarAnd7zOpenWithEveryByteOrNameTheirMethod)
{
    for (const char* tool : {"bsdtar", "7z"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool;
    WriteSources();
    struct Tool
    {
        const char* command;
        const char* archive;
    };
    const Tool tools[] = {
        {"bsdtar --format zip -cf ../bsdtar.zip EPUB", "bsdtar.zip"},
        {"bsdtar --format zip --options zip:zip64 -cf ../bsdtar64.zip EPUB", "bsdtar64.zip"},
        {"bsdtar --format zip --options zip:zip64 -cf - EPUB | cat > ../bsdtar64-pipe.zip", "bsdtar64-pipe.zip"},
        {"7z a -tzip -bd ../7z.zip EPUB > /dev/null", "7z.zip"},
    };
    for (const Tool& tool : tools) {
        ASSERT_TRUE(RunZip(Path("src"), QString::fromLatin1(tool.command))) << tool.command;
        ExpectUnpacksWhole(Path(QString::fromLatin1(tool.archive)), QString::fromLatin1(tool.command));
    }
    struct Refused
    {
        const char* command;
        const char* archive;
        int method;
    };
    const Refused refused[] = {
        {"7z a -tzip -bd -mm=Deflate64 ../7z-deflate64.zip EPUB > /dev/null", "7z-deflate64.zip", 9},
        {"7z a -tzip -bd -mm=BZip2 ../7z-bzip2.zip EPUB > /dev/null", "7z-bzip2.zip", 12},
    };
    for (const Refused& tool : refused) {
        SCOPED_TRACE(tool.command);
        ASSERT_TRUE(RunZip(Path("src"), QString::fromLatin1(tool.command)));
        std::string reason;
        EXPECT_FALSE(Zip()->unzipFileAtPath(S(Path(QString::fromLatin1(tool.archive))), S(Path("refused")), &reason));
        EXPECT_NE(reason.find("compression method " + std::to_string(tool.method) + " is not supported."),
                  std::string::npos)
            << reason;
        EXPECT_FALSE(QFileInfo::exists(Path("refused")));
    }
}

// A header beyond 4 GiB: the entry after a hole of that size (sparse, so it
// takes no room), its offset only in the ZIP64 field.
TEST_F(ZipSixtyFour, AnEntryBeyondFourGibibytesIsFoundByItsZip64Offset)
{
    const QByteArray layout = R"({"big": [], "entries": [{"name": "EPUB/a.txt", "data": "first"},
        {"name": "EPUB/b.txt", "data": "beyond ", "repeat": 1000, "gap": 4295000000}]})";
    ASSERT_TRUE(MakeZip64({qMakePair(Path("far.zip"), layout)}));
    ASSERT_GT(QFileInfo(Path("far.zip")).size(), qint64(4295000000));
    std::string reason;
    ASSERT_TRUE(Zip()->unzipFileAtPath(S(Path("far.zip")), S(Path("out")), &reason)) << reason;
    EXPECT_EQ(ReadFile(Path("out/EPUB/a.txt")), QByteArray("first"));
    EXPECT_EQ(ReadFile(Path("out/EPUB/b.txt")), QByteArray("beyond ").repeated(1000));
    ASSERT_TRUE(Zip()->unzipSpecificFileAtPath(S(Path("far.zip")), "EPUB/b.txt", S(Path("one"))));
    EXPECT_EQ(ReadFile(Path("one/EPUB/b.txt")), QByteArray("beyond ").repeated(1000));
}

// A ZIP64 field that lacks a value its record points to it for is damage:
// refused before anything is written, with the reason.
TEST_F(ZipSixtyFour, AZip64FieldShortOfAValueIsRefused)
{
    ASSERT_TRUE(MakeZip64({qMakePair(Path("short.zip"), Layout(QStringLiteral(R"({"short": true})")))}));
    std::string reason;
    EXPECT_FALSE(Zip()->unzipFileAtPath(S(Path("short.zip")), S(Path("out")), &reason));
    EXPECT_EQ(reason, "The workbook is damaged: its list of entries cannot be read.");
    EXPECT_FALSE(QFileInfo::exists(Path("out")));
}

// The bytes of a file, read with the system's calls: many small files fast.
QByteArray SmallFile(const std::string& path)
{
    char buffer[64];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::read(fd, buffer, sizeof buffer);
    if (fd >= 0)
        ::close(fd);
    return n < 0 ? QByteArray() : QByteArray(buffer, int(n));
}

// More entries than the end record's count holds: a save puts the count
// into a ZIP64 end record, and unpacks with every file. Archives that
// minizip 1.1 alone wrote, with the count 0xffff and no such record, hold as
// many entries as their directory does. On a tmpfs where one can be
// mounted: many small files are made and unpacked faster there.
TEST_F(ZipSixtyFour, AFolderOfMoreThan65535FilesPacksAndUnpacksWhole)
{
    SmallFileSystem ram(Path("ram"), qint64(768) << 20);
    const int files = 65537;
    const std::string root = S(Path("ram"));
    const auto name = [](int i) { return "EPUB/" + std::to_string(i / 1000) + "/" + std::to_string(i); };
    for (int folder = 0; folder * 1000 < files; ++folder)
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/many/EPUB/" + std::to_string(folder))));
    for (int i = 0; i < files; ++i) {
        const std::string data = std::to_string(i);
        const int fd = ::open((root + "/many/" + name(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, data.data(), data.size()), ssize_t(data.size()));
        ::close(fd);
    }
    const std::string saved = root + "/saved.zip";
    ASSERT_TRUE(Zip()->zipFileAtPath(root + "/many/EPUB", saved, "s"));
    const QByteArray bytes = ReadFile(QString::fromStdString(saved));
    const int record = bytes.lastIndexOf(QByteArray("PK\x06\x06", 4));
    ASSERT_GT(record, 0) << "a ZIP64 end record";
    // Its count, and the locator's place for it without the prefix byte.
    EXPECT_EQ(qFromLittleEndian<quint64>(bytes.constData() + record + 32), quint64(files));
    ASSERT_EQ(bytes.mid(record + 56, 4), QByteArray("PK\x06\x07", 4));
    EXPECT_EQ(qFromLittleEndian<quint64>(bytes.constData() + record + 64), quint64(record - 1));
    std::string reason;
    ASSERT_TRUE(Zip()->unzipFileAtPath(saved, root + "/out", &reason)) << reason;
    int whole = 0;
    for (int i = 0; i < files; ++i)
        whole += SmallFile(root + "/out/" + name(i)) == QByteArray::number(i);
    EXPECT_EQ(whole, files);

    // The same entries as minizip writes them alone: the last ones are there.
    const std::string old = root + "/old.zip";
    zipFile zip = zipOpen64(old.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (int i = 0; i < files; ++i) {
        const std::string data = std::to_string(i);
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name(i).c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), unsigned(data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    ASSERT_FALSE(ReadFile(QString::fromStdString(old)).contains(QByteArray("PK\x06\x06", 4)));
    for (const int i : {0, 65534, 65535, 65536}) {
        ASSERT_TRUE(Zip()->unzipSpecificFileAtPath(old, name(i), root + "/one")) << i;
        EXPECT_EQ(SmallFile(root + "/one/" + name(i)), QByteArray::number(i));
    }
}

} // namespace
