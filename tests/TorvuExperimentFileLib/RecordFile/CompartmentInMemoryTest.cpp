// A compartment over bytes read in memory answers every read as the one over
// their copy in a temporary file: the same results, values and last errors,
// children and their alternation included, for whole, cut and damaged files.
#include "RecordFileSupport.h"

#include "RecordFile/ZDataValueImport.h"
#include "RecordFile/ZString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every read of every record, in order, as text; children to depth 4 and
// the parent read again after each child, which share the position.
void Walk(Compartment& c, int depth, std::string& out)
{
    std::vector<std::pair<short, int>> records;
    for (const CacheReadRecord& entry : c.GetIndex())
        for (std::int64_t n = 1; n <= entry.Occurrences() && n <= 8; ++n)
            records.emplace_back(entry.mTag, static_cast<int>(n));
    out += "[" + std::to_string(records.size()) + " length " + std::to_string(c.GetLength()) + "]";
    for (const auto& r : records) {
        const short tag = r.first;
        const int n = r.second;
        out += " <" + std::to_string(tag) + "." + std::to_string(n) + ">";
        // Each read comes before the text of what it filled: the operands of + are not ordered.
        int i = 0;
        const int readInt = c.GetRecord(tag, &i, n);
        out += " i" + std::to_string(readInt) + "=" + std::to_string(i);
        c.SetLastError(0);
        double d = 0.0;
        const int readDouble = c.GetRecord(tag, &d, n);
        char number[32];
        std::memcpy(number, &d, sizeof d);
        out += " d" + std::to_string(readDouble) + "=" + std::string(number, sizeof d);
        c.SetLastError(0);
        ZString text;
        const int readText = c.GetRecord(tag, text, n);
        out += " t" + std::to_string(readText) + "=" + text.mString.toStdString();
        c.SetLastError(0);
        std::vector<unsigned char> bytes(256, 0xAA);
        int length = -1;
        const int readBytes = c.GetRecord(tag, 256, bytes.data(), n, &length);
        out += " b" + std::to_string(readBytes) + "/" + std::to_string(length) + "=" +
               std::string(bytes.begin(), bytes.end());
        c.SetLastError(0);
        ZDataValueImport value;
        const int readValue = c.GetRecord(tag, value, n);
        out += " v" + std::to_string(readValue) + "=" + std::to_string(value.mAttributes);
        c.SetLastError(0);
        Compartment* child = nullptr;
        const int opened = c.GetRecord(tag, &child, n);
        out += " c" + std::to_string(opened);
        if (opened == 0 && child != nullptr) {
            if (depth < 4)
                Walk(*child, depth + 1, out);
            const int readAgain = c.GetRecord(tag, text, n);
            out += " after " + std::to_string(readAgain) + "=" + text.mString.toStdString();
        }
        delete child;
        out += " e" + std::to_string(c.GetLastError());
        c.SetLastError(0);
    }
    out += " count " + std::to_string(c.GetOccurrenceCount(2));
}

std::string ThroughTemporaryFile(const QByteArray& bytes)
{
    int result = -1;
    std::unique_ptr<Compartment> c = RecordFileTest::Open(bytes, &result);
    std::string out = "open " + std::to_string(result) + " ";
    if (result == 0)
        Walk(*c, 0, out);
    return out;
}

std::string InMemory(const QByteArray& bytes)
{
    Compartment c;
    const int result = c.Initialize(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    std::string out = "open " + std::to_string(result) + " ";
    if (result == 0)
        Walk(c, 0, out);
    return out;
}

QByteArray Nested()
{
    OtkFileWriter grandchild;
    grandchild.Text(1, QString(40, QLatin1Char('g'))).Int(2, 9);
    OtkFileWriter child;
    child.Double(1, 1.25).Text(2, QString(40, QLatin1Char('c'))).Child(3, grandchild).DataValue(4, 3, 2.5,
                                                                                              QStringLiteral("ab"));
    OtkFileWriter root;
    root.Text(1, QString(40, QLatin1Char('r')))
        .Child(2, child)
        .Child(2, child)
        .Int(3, 5)
        .Int(3, 6)
        .Int(3, 7)
        .Bytes(4, QByteArray(200, 'z'), true)
        .Bytes(4, QByteArray(3, 'y'), true)
        .Text8(-5, QByteArray("plain"))
        .Bytes(6, QByteArray(100, 'q'), false);
    return root.Build();
}

TEST(CompartmentInMemoryTest, EveryReadAnswersAsOverATemporaryCopy)
{
    const QByteArray whole = Nested();
    std::vector<std::pair<std::string, QByteArray>> cases = {
        {"whole", whole},
        {"empty", QByteArray()},
        {"one byte", QByteArray(1, '\x05')},
        {"an empty compartment", OtkFileWriter().Build()},
        {"a header longer than the file", OtkFileWriter().Int(1, 2).Build(0, 4096)},
        {"bytes after the compartment", whole + QByteArray(100, '\x01')},
    };
    // Cut anywhere: in a header, in a record, in a child.
    for (int size = 1; size < whole.size(); size += 7)
        cases.emplace_back("cut at " + std::to_string(size), whole.left(size));
    for (int missing = 1; missing <= 4; ++missing)
        cases.emplace_back(std::to_string(missing) + " bytes short", whole.left(whole.size() - missing));
    // A record length that runs past the end, in the root and in a child.
    for (int at : {5, 9, 60, 70}) {
        QByteArray damaged = whole;
        if (at + 4 <= damaged.size()) {
            damaged[at] = '\xFF';
            damaged[at + 1] = '\x7F';
        }
        cases.emplace_back("damaged at " + std::to_string(at), damaged);
    }
    for (const auto& c : cases) {
        const std::string expected = ThroughTemporaryFile(c.second);
        EXPECT_EQ(InMemory(c.second), expected) << c.first;
    }
    // The walk reached the children's records.
    EXPECT_NE(ThroughTemporaryFile(whole).find(std::string(40, 'g')), std::string::npos);
}

TEST(CompartmentInMemoryTest, TheBytesAreTakenOverAndNotWritten)
{
    std::vector<unsigned char> bytes;
    const QByteArray built = OtkFileWriter().Int(1, 42).Build();
    bytes.assign(built.begin(), built.end());
    Compartment c;
    ASSERT_EQ(c.Initialize(std::move(bytes)), 0);
    int value = 0;
    EXPECT_EQ(c.GetRecord(1, &value), 0);
    EXPECT_EQ(value, 42);
    // Read-only: a write fails and leaves the answers as they were.
    File* file = c.GetFile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->IsWritable());
    EXPECT_EQ(file->GetFileSize(), built.size());
    const unsigned char zero = 0;
    EXPECT_NE(file->Write(&zero, 1), 0);
}

} // namespace
