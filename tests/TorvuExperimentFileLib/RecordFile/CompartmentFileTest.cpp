/*
 * Exercises the compartment file as a whole: indexing damaged bytes, appending, copying, temporary
 * files and the image cache. OtkFileWriter builds whole or damaged bytes, and the tests either
 * open them or compare them with what a Compartment wrote. A compartment starts with a 5-byte
 * header, and each record adds an 8-byte header before its data, which the sizes below build on.
 * Result 1 is the file error; once stored, it makes later calls fail too until SetLastError(0)
 * clears it.
 */
#include "RecordFileSupport.h"

#include "RecordFile/ZCompartment.h"
#include "RecordFile/ZImage.h"
#include "RecordFile/ZRect.h"
#include "RecordFile/ZString.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

using RecordFileTest::Open;

namespace {

QByteArray Cut(const QByteArray& bytes, int drop)
{
    return bytes.left(bytes.size() - drop);
}

// Broken forms fail indexing with 1, and nothing is read past their end.
TEST(CompartmentFileTest, BrokenFormsFailWithFileError)
{
    OtkFileWriter child;
    child.Int(1, 1);
    OtkFileWriter good;
    good.Int(1, 1).Double(2, 2.0);
    // 33 bytes: the header of 5, the int record of 8 + 4 and the double record of 8 + 8. Cutting
    // 12 leaves 4 of the second record's 8 header bytes, cutting 2 leaves 6 of its 8 data bytes.
    const QByteArray whole = good.Build();
    OtkFileWriter longRecord;
    longRecord.Raw(2, 1, OtkFileWriter::I32(1), 400);
    OtkFileWriter zero;
    zero.Raw(2, 1, QByteArray());
    OtkFileWriter pastCompartment;  // the record runs past the declared compartment
    // Declared below as 29 of its 33 bytes, so the double record ends 4 past the compartment; the
    // dots appended keep the file itself long enough, so that only the compartment's limit can
    // refuse it.
    pastCompartment.Int(1, 1).Double(2, 2.0);
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"length past the end", good.Build(0, whole.size() + 1)},
        {"length below the header", good.Build(0, 4)},
        {"record past the end", longRecord.Build()},
        {"zero-length record", zero.Build()},
        {"cut header", whole.left(3)},
        {"cut record header", Cut(whole, 12)},
        {"cut record data", Cut(whole, 2)},
        {"record past its compartment", pastCompartment.Build(0, pastCompartment.Build().size() - 4) + "...."},
    };
    for (const auto& k : cases) {
        int result = 0;
        auto c = Open(k.second, &result);
        EXPECT_EQ(result, 1) << k.first;
        EXPECT_EQ(c->GetLastError(), 1) << k.first;
        // Tag 1 is intact in several of these forms, yet the stored error still refuses it.
        int v = 0;
        EXPECT_EQ(c->GetRecord(1, &v), 1) << k.first;
    }
}

TEST(CompartmentFileTest, AChildWhoseLengthDiffersFromItsRecordIsRefused)
{
    OtkFileWriter inner;
    inner.Int(1, 1);
    // 17 bytes, to which the padding adds 4, so the record says 21 and the compartment inside it
    // 17.
    QByteArray data = inner.Build();
    data += "pad!";  // record longer than the compartment it holds
    OtkFileWriter root;
    root.Raw(18, 3, data);
    auto c = Open(root.Build());
    ASSERT_EQ(c->GetLastError(), 0);
    Compartment* child = nullptr;
    EXPECT_EQ(c->GetRecord(3, &child), 1);
    EXPECT_EQ(child, nullptr);
}

// A count taken from a file never makes work the file does not hold.
TEST(CompartmentFileTest, HugeCountsOverOneElementAnswerQuickly)
{
    OtkFileWriter w;
    w.IntArray(1, {5}).Int(2, 7);
    auto c = Open(w.Build());
    const auto start = std::chrono::steady_clock::now();
    int one[1];
    // The buffer holds one int, so the count has to be compared with the record's length before
    // anything is copied.
    EXPECT_EQ(c->GetRecord(1, 0x7FFFFFFF, one), 3);
    c->SetLastError(0);
    EXPECT_EQ(c->GetOccurrenceCount(2), 1);
    int walked = 0;
    // The count is asked again at each step, so it has to stay cheap; it ends the walk after one
    // round instead of 65535.
    for (int n = 1; n <= 65535 && n <= c->GetOccurrenceCount(2); ++n) {
        int v = 0;
        if (c->GetRecord(2, &v, n) == 0)
            ++walked;
    }
    EXPECT_EQ(walked, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(CompartmentFileTest, AWholeFileWrittenByPathIsFinalisedAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/e.otk");
    {
        // The inner scope destroys the writing compartment, which completes the file; the bytes
        // are compared only after that.
        Compartment c;
        ASSERT_EQ(c.Initialize(path, true), 0);
        c.AddRecord(7, 3);
        c.AddRecord(8, ZString(QStringLiteral("ab")));
    }
    OtkFileWriter w;
    w.Int(7, 3).Text(8, QStringLiteral("ab"));
    EXPECT_EQ(RecordFileTest::ReadAll(path), w.Build());
    Compartment r;
    ASSERT_EQ(r.Initialize(path, false), 0);
    int v = 0;
    EXPECT_EQ(r.GetRecord(7, &v), 0);
    EXPECT_EQ(v, 3);
}

TEST(CompartmentFileTest, AnEncodingMarkIsSkippedOnlyWhenOpenedByPath)
{
    QTemporaryDir dir;
    OtkFileWriter w;
    w.Int(1, 11);
    for (const QByteArray& mark : {OtkFileWriter::kMarkUtf16LittleEndian, OtkFileWriter::kMarkUtf8}) {
        const QString path = dir.path() + QStringLiteral("/m.otk");
        ASSERT_TRUE(RecordFileTest::WriteAll(path, mark + w.Build()));
        Compartment c;
        ASSERT_EQ(c.Initialize(path, false), 0);
        int v = 0;
        EXPECT_EQ(c.GetRecord(1, &v), 0);
        EXPECT_EQ(v, 11);
        int result = 0;
        Open(mark + w.Build(), &result);
        EXPECT_EQ(result, 1);
    }
    Compartment missing;
    EXPECT_EQ(missing.Initialize(dir.path() + QStringLiteral("/none.otk"), false), 1);
}

TEST(CompartmentFileTest, AppendingAfterWritingAndReadingTheAppendedRecords)
{
    ZCompartment holder(true);
    Compartment& c = *holder.GetCompartment();
    EXPECT_EQ(c.AddRecord(1, 5), 0);
    EXPECT_EQ(c.AddRecord(1, 6), 0);
    int v = 0;
    // The appended record can be read at once, without reopening; occurrences count from 1.
    EXPECT_EQ(c.GetRecord(1, &v, 2), 0);
    EXPECT_EQ(v, 6);
}

TEST(CompartmentFileTest, AZeroLengthAppendFailsAndBlocks)
{
    ZCompartment holder(true);
    Compartment& c = *holder.GetCompartment();
    EXPECT_EQ(c.AddRecord(1, 0, static_cast<const char*>("")), 1);
    EXPECT_EQ(c.GetLength(), 5u);
    EXPECT_EQ(c.AddRecord(2, 1), 1);
    // 5 bytes of compartment header plus the 8 of the failed record's header.
    EXPECT_EQ(c.GetFile()->GetFileSize(), 13);  // the header stays beyond the counted length
}

TEST(CompartmentFileTest, RectangleAndImageAppendsWriteNothing)
{
    ZCompartment holder(true);
    Compartment& c = *holder.GetCompartment();
    EXPECT_EQ(c.AddRecord(1, ZRect()), 3);
    // The refusal is answered but not stored, so the next append still runs.
    EXPECT_EQ(c.GetLastError(), 0);
    ZImage image;
    EXPECT_EQ(c.AddRecord(2, image), 1);
    EXPECT_EQ(c.GetLength(), 5u);
}

TEST(CompartmentFileTest, ACopyAndAnEmptiedCompartment)
{
    OtkFileWriter w;
    w.Int(1, 1).Text(2, QStringLiteral("two"));
    auto source = Open(w.Build());
    Compartment copy;
    ASSERT_EQ(copy.Initialize(source.get()), 0);
    ZString s;
    EXPECT_EQ(copy.GetRecord(2, s), 0);
    EXPECT_EQ(s.mString, QStringLiteral("two"));

    ZCompartment child(true);
    // Empty discards this record, so the parent ends up holding only the int written after it.
    child.GetCompartment()->AddRecord(1, 1.0);
    EXPECT_EQ(child.GetCompartment()->Empty(), 0);
    child.GetCompartment()->AddRecord(2, 2);
    ZCompartment parent(true);
    EXPECT_EQ(parent.GetCompartment()->AddRecord(9, child.GetCompartment()), 0);
    OtkFileWriter inner;
    inner.Int(2, 2);
    OtkFileWriter expected;
    expected.Child(9, inner);
    EXPECT_EQ(RecordFileTest::BytesOf(*parent.GetCompartment()), expected.Build());
    int memory = 0;
    unsigned char* bytes = parent.GetCompartment()->GetMemoryCopy(&memory);
    EXPECT_EQ(memory, expected.Build().size());
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(bytes), memory), expected.Build());
    delete[] bytes;
}

TEST(CompartmentFileTest, TemporaryFilesAreExclusiveAndDeleted)
{
    QString first;
    QString second;
    {
        Compartment a;
        Compartment b;
        ASSERT_EQ(a.Initialize(static_cast<char>(0), false), 0);
        ASSERT_EQ(b.Initialize(static_cast<char>(0), false), 0);
        first = a.GetFile()->GetPath();
        second = b.GetFile()->GetPath();
        EXPECT_NE(first, second);
        EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("TORVU_T")));
        EXPECT_TRUE(first.endsWith(QStringLiteral(".tmp")));
        struct stat info;
        // Checked while the compartments are alive, since their destruction deletes the files.
        // Mode 0600 lets only the owner read and write.
        ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
}

// The name comes from the object's address: a second object at the same
// address finds a planted link there and takes the next name.
TEST(CompartmentFileTest, APlantedLinkAtATemporaryNameIsNotFollowed)
{
    QTemporaryDir dir;
    const QString victim = dir.path() + QStringLiteral("/victim");
    ASSERT_TRUE(RecordFileTest::WriteAll(victim, "keep"));
    // Raw storage puts both objects at one address, so that the second starts from the same name
    // as the first. Each needs its destructor called by hand.
    alignas(File) unsigned char storage[sizeof(File)];
    File* probe = new (storage) File;
    ASSERT_EQ(probe->Initialize(QString(), true, false, true, File::FILE_ENCODING_NONE, QStringLiteral("T")), 0);
    const QString taken = probe->GetPath();
    probe->~File();
    // Making the link fails if the name exists, so this also relies on the first object having
    // deleted its file.
    ASSERT_TRUE(QFile::link(victim, taken));
    File* next = new (storage) File;
    ASSERT_EQ(next->Initialize(QString(), true, false, true, File::FILE_ENCODING_NONE, QStringLiteral("T")), 0);
    EXPECT_NE(next->GetPath(), taken);
    const unsigned char byte = 1;
    // Had the link been followed, this byte would have landed in the victim.
    next->Write(&byte, 1);
    next->~File();
    EXPECT_EQ(RecordFileTest::ReadAll(victim), QByteArray("keep"));
    QFile::remove(taken);
}

TEST(CompartmentFileTest, ImagesAreWrittenIntoTheImageCache)
{
    OtkFileWriter w;
    w.Image(4, QStringLiteral("png"), QByteArray("\x89PNG", 4));
    // The type is not usable as an extension and becomes bin. The number in the name is the byte
    // count, not the tag: 3 bytes at tag 5 end in -3.bin.
    w.Image(5, QStringLiteral("../x"), QByteArray("abc", 3));
    OtkFileWriter badCount;
    // An image laid out by hand: type at tag 1, byte count at 2, bytes at 3. This count far
    // exceeds the 3 bytes present.
    badCount.Text(1, QStringLiteral("png")).UInt(2, 0x7FFFFFFF).Raw(23, 3, "abc");
    OtkFileWriter noCount;
    noCount.Text(1, QStringLiteral("png")).Raw(23, 3, "abc");
    w.Child(6, badCount).Child(7, noCount);
    auto c = Open(w.Build());
    ZImage* image = nullptr;
    ASSERT_EQ(c->GetRecord(4, &image), 0);
    ASSERT_NE(image, nullptr);
    const QString path = image->mImageFilePath.mString;
    EXPECT_TRUE(path.startsWith(QDir::tempPath() + QStringLiteral("/ImageCache/Image-")));
    EXPECT_TRUE(path.endsWith(QStringLiteral("-4.png")));
    EXPECT_EQ(RecordFileTest::ReadAll(path), QByteArray("\x89PNG", 4));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(QDir::tempPath() + QStringLiteral("/ImageCache")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
    QFile::remove(path);
    delete image;
    ASSERT_EQ(c->GetRecord(5, &image), 0);
    EXPECT_TRUE(image->mImageFilePath.mString.endsWith(QStringLiteral("-3.bin")));
    QFile::remove(image->mImageFilePath.mString);
    delete image;
    for (short tag : {6, 7}) {
        c->SetLastError(0);
        EXPECT_EQ(c->GetRecord(tag, &image), 1) << tag;
        // The pointer still held the deleted image from above, so the failed read must set it to
        // null.
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(c->GetLastError(), 1);
    }
}

} // namespace
