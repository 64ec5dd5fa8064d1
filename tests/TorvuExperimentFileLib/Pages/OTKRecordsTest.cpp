// The record reads of the page builders: absent compartments, gaps among
// repeated children, bounded walks and free file names.
#include "OtkFileWriter.h"

#include "Pages/OTKRecords.h"
#include "RecordFile/Compartment.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct Loaded
{
    explicit Loaded(const OtkFileWriter& records)
    {
        // This array is gone when the constructor returns, while the reads come later, so
        // Initialize must not keep a pointer into it.
        QByteArray bytes = records.Build();
        EXPECT_EQ(compartment.Initialize(reinterpret_cast<unsigned char*>(bytes.data()),
                                         static_cast<unsigned int>(bytes.size())),
                  0);
        // The compartment is a member of this struct, so the view must not delete it.
        view.SetCompartmentOwnership(false);
    }
    Compartment compartment;
    // Declared after the compartment, so it is built on a finished object and destroyed before it.
    ZCompartment view{&compartment};
};

} // namespace

TEST(OTKRecordsTest, AChildThatIsNoCompartmentLeavesAGapAndTheNextStillReads)
{
    // Tag 1 occurs three times: a child, the int 7, a child. The int keeps its number, so the
    // second child is occurrence 3, not 2.
    Loaded journal(OtkFileWriter()
                       .Child(1, OtkFileWriter().Int(0, 1))
                       .Int(1, 7)
                       .Child(1, OtkFileWriter().Int(0, 3))
                       .Image(2, QStringLiteral("png"), QByteArray("xy"))
                       .Int(3, 9));
    ZCompartment first(nullptr), second(nullptr), third(nullptr), fourth(nullptr);
    EXPECT_TRUE(OTKRecords::Child(journal.view, 1, first, 1));
    EXPECT_FALSE(OTKRecords::Child(journal.view, 1, second, 2));
    EXPECT_TRUE(OTKRecords::Child(journal.view, 1, third, 3));
    EXPECT_FALSE(OTKRecords::Child(journal.view, 1, fourth, 4));
    EXPECT_EQ(OTKRecords::Int(third, 0), 3);
    EXPECT_EQ(OTKRecords::Bounded(journal.view, 1, 65535), 3);
    // The count is cut to the limit: three occurrences under a limit of 2 give 2, which bounds a
    // walk over the file.
    EXPECT_EQ(OTKRecords::Bounded(journal.view, 1, 2), 2);
    EXPECT_EQ(OTKRecords::Bounded(journal.view, 5, 10), 0);
    // An image whose count does not match its bytes reads as none; the rest still reads.
    Loaded broken(OtkFileWriter()
                      .Child(0, OtkFileWriter().Text(1, QStringLiteral("png")).UInt(2, 99).Raw(23, 3, "abc"))
                      .Int(1, 5));
    EXPECT_EQ(OTKRecords::Image(broken.view, 0), "");
    EXPECT_EQ(OTKRecords::Int(broken.view, 1), 5);
    // An absent compartment has no records.
    ZCompartment absent(nullptr);
    EXPECT_FALSE(OTKRecords::Int(absent, 0));
    EXPECT_FALSE(OTKRecords::Child(absent, 1, first));
    EXPECT_EQ(OTKRecords::Bounded(absent, 1, 5), 0);
    EXPECT_EQ(OTKRecords::Image(absent, 0), "");
}

TEST(OTKRecordsTest, FreeFileNamesStayInTheirFolder)
{
    // Both a.png and a-2.png are taken, so a.png becomes a-3.png: numbers start at 2 and go before
    // the extension. A leading dot starts no extension, hence .hidden-2.
    const std::set<std::string> taken = {"/f/a.png", "/f/a-2.png", "/f/noext", "/f/.hidden"};
    auto exists = [&taken](const std::string& path) { return taken.count(path) > 0; };
    struct Case
    {
        const char* name;
        // The expected result; empty means that the name is refused.
        const char* free;
    } cases[] = {{"b.png", "b.png"}, {"a.png", "a-3.png"}, {"noext", "noext-2"}, {".hidden", ".hidden-2"},
                 {"..", ""},         {".", ""},             {"", ""},           {"../x.png", ""},
                 {"a/b", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(OTKRecords::FreeFileName("/f", c.name, exists), c.free) << c.name;
}

TEST(OTKRecordsTest, AtoiReadsTheLeadingNumberAndSaturates)
{
    struct Case
    {
        const char* text;
        int value;
    } cases[] = {{"12", 12}, {"  -7x", -7}, {"DMVAR2", 0}, {"", 0}, {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases)
        EXPECT_EQ(OTKRecords::Atoi(c.text), c.value) << c.text;
    EXPECT_EQ(OTKRecords::NumberWithoutHash("#12"), 12);
    // Hash signs are dropped wherever they stand and the digits on both sides join.
    EXPECT_EQ(OTKRecords::NumberWithoutHash("3#4"), 34);
    EXPECT_EQ(OTKRecords::Truncated(2.9), 2);
    // A value outside the int range gives 0 here, whereas Atoi stops at the nearest limit.
    EXPECT_EQ(OTKRecords::Truncated(1e300), 0);
}
