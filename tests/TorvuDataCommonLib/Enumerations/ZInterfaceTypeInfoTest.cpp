/*
 * Checks the table that holds one row of facts per interface type, from two independent sides.
 * Enumerators reads the names and numbers out of the enum's header as text, and the first test
 * uses them to see that enumerators and rows match in both directions. OldFacts spells the
 * expected facts out by hand, and the second test compares them with the row that each known type
 * is given. It then walks the rows once more to check the way back, from product id to type. A new
 * device needs its enumerator and its row together, but no entry in OldFacts.
 */
#include "Enumerations/ZInterfaceType.h"

#include "TestDataDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <set>

using ZData::InterfaceType;
using ZData::InterfaceTypeInfo;

namespace {

// The facts the manager, the hardware strings, the import and the application kept
// in lists of their own before there was one row per type, written out number by number.
bool Wireless(int type)
{
    // Both ends belong to the range, which makes 256 numbers, whether or not each one has a
    // device.
    return type >= 1024 && type <= 1279;
}

bool WasTrelis(int type)
{
    // Only the wired types are listed; the wireless range is added by the call below. The set is
    // static because the function is called twice for every type checked.
    static const std::set<int> kWired = {3, 4, 5, 6, 7, 8, 13, 16, 17, 22, 25, 26, 28};
    return kWired.count(type) || Wireless(type);
}

// Each set lists the types for which one flag must be on; a type missing from it must have the
// flag off. Leaving out a number is thus a statement too, and the comparison fails in either
// direction.
struct OldFacts
{
    // These two belong to the Trelis family without being Trelis types themselves, so the two
    // flags must not be merged.
    const std::set<int> trelisFamilyExtra = {18, 21};
    const std::set<int> auxiliary = {1, 14, 23};
    const std::set<int> neverCurrent = {1, 2, 11, 14};
    const std::set<int> noQualifier = {0, 1, 2, 11, 12, 14, 15};
    const std::set<int> withoutSync = {13, 3, 17, 5};
    const std::set<int> waitsAfterReset = {10, 9};
    const std::set<int> refusedByApplication = {9, 10, 13, 20};
    const std::map<int, int> family = {{10, 1}, {9, 2}, {13, 3}, {22, 3}};
    // Product id to type.
    const std::map<int, int> byProduct = {{2, 3},   {3, 5},   {5, 4},   {6, 6},   {8, 8},    {9, 7},
                                          {10, 11}, {11, 17}, {12, 13}, {13, 16}, {14, 22},  {15, 25},
                                          {16, 26}, {17, 28}, {32, 20}, {33, 21}, {128, 19}, {257, 9}};
    // Type to the product id a waiting interface is offered.
    const std::map<int, int> redetect = {{3, 2},   {4, 5},   {5, 3},   {6, 6},   {7, 9},
                                         {8, 8},   {9, 257}, {11, 10}, {13, 12}, {16, 13},
                                         {17, 11}, {25, 15}, {26, 16}, {28, 17}, {1024, 1024}};
    // The five numbers are channels, first Trelis, first analog, first digital and first output
    // voltage. Type 13, for example, has 52 channels, with Trelis from 0, analog from 4, output
    // voltage from 11 and digital from 23. Types 1 and 15 do have a layout, one with 0 channels,
    // which is different from having none.
    const std::map<int, std::vector<int>> layouts = {{1, {0, -1, -1, -1, -1}},  {3, {1, -1, -1, -1, -1}},
                                                     {6, {8, -1, -1, -1, -1}},  {9, {10, -1, 0, 5, 3}},
                                                     {10, {5, -1, 0, 3, -1}},   {13, {52, 0, 4, 23, 11}},
                                                     {15, {0, -1, -1, -1, -1}}, {22, {14, 0, 2, 6, 8}}};

    // Builds the set of types that have a tag and returns an empty text for the others, such as
    // 14, 15, 23, 1053, 1054 and 1061. Types with a tag get a special word or their number, so
    // 1030 gives Interface1030.
    QString Tag(int type) const
    {
        std::set<int> tagged;
        for (int t = 0; t <= 13; ++t)
            tagged.insert(t);
        for (int t = 16; t <= 22; ++t)
            tagged.insert(t);
        for (int t : {24, 25, 26, 28})
            tagged.insert(t);
        for (int t = 1024; t <= 1052; ++t)
            tagged.insert(t);
        for (int t = 1055; t <= 1060; ++t)
            tagged.insert(t);
        for (int t = 1062; t <= 1068; ++t)
            tagged.insert(t);
        if (!tagged.count(type))
            return QString();
        switch (type) {
        case 0: return QStringLiteral("NoInterface");
        case 1: return QStringLiteral("DigitalAdapter");
        case 2: return QStringLiteral("AnalogAdapter");
        case 12: return QStringLiteral("Spectrometer");
        case 18: return QStringLiteral("Balance");
        // 26 carries the number of 25, which gets the same text from the default branch. A tag
        // therefore does not always lead back to one type.
        case 26: return QStringLiteral("Interface25");
        default: return QStringLiteral("Interface%1").arg(type);
        }
    }
};

// The Named flag decides first, so a row without it gives an empty text whatever its tag holds. A
// named row with a null tag is spelled from its number. The type is passed separately because a
// lookup can answer with a row whose own type is different.
QString TagOf(const InterfaceTypeInfo& row, int type)
{
    if (!row.Has(InterfaceTypeInfo::Named))
        return QString();
    return row.tag ? QString::fromLatin1(row.tag) : QStringLiteral("Interface%1").arg(type);
}

// The enumerators as the header spells them: name and number.
std::map<QString, int> Enumerators()
{
    // The header is read while the test runs, so the source tree has to be in place beside the
    // test data, not only the built program.
    QFile header(QStringLiteral(OSTRANA_TEST_DATA_DIR
                                "/../../TorvuLibs/_TorvuDataCommonLib/CrossPlatform/Enumerations/ZInterfaceType.h"));
    // A header that cannot be opened gives an empty map, which the size check in the first test
    // turns into a failure instead of a loop over nothing.
    if (!header.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(header.readAll());
    // The search goes by exact spelling and cuts out the enum's body, so that assignments
    // elsewhere in the header are not taken for types. Changing how the enum is declared means
    // changing this text too.
    const int begin = text.indexOf(QStringLiteral("enum Enum : qint32 {"));
    const int end = text.indexOf(QStringLiteral("};"), begin);
    // Matches a line such as "    Name = 12," and captures Name and 12. An enumerator without a
    // written value, with a hexadecimal one or without the comma after it is passed over silently.
    static const QRegularExpression kEntry(QStringLiteral(R"(^\s+(\w+) = (\d+),)"),
                                           QRegularExpression::MultilineOption);
    std::map<QString, int> found;
    auto it = kEntry.globalMatch(text.mid(begin, end - begin));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Keyed by name, so two enumerators with the same number are both kept and both checked.
        found[match.captured(1)] = match.captured(2).toInt();
    }
    return found;
}

} // namespace

TEST(InterfaceTypeInfoTest, EveryEnumeratorHasARow)
{
    const std::map<QString, int> enumerators = Enumerators();
    ASSERT_GT(enumerators.size(), 60u) << "the header was not read";
    for (const auto& entry : enumerators) {
        // The range's last number is a bound, not a device.
        if (entry.first == QLatin1String("WirelessSensorLast"))
            continue;
        const InterfaceTypeInfo* row = ZData::FindInterfaceTypeInfo(entry.second);
        // An assertion and not an expectation, because the next line reads through the pointer.
        ASSERT_NE(row, nullptr) << entry.first.toStdString();
        EXPECT_EQ(int(row->type), entry.second) << entry.first.toStdString() << " has no row of its own";
    }
    for (const InterfaceTypeInfo& row : ZData::InterfaceTypeRows::kRows) {
        const bool named = std::any_of(enumerators.begin(), enumerators.end(),
                                       [&row](const auto& entry) { return entry.second == int(row.type); });
        EXPECT_TRUE(named) << "a row without an enumerator: " << int(row.type);
    }
    // 27 is a gap among the wired types, 1280 is one past the wireless range and -1 lies below
    // them all. Each must give null and not some general row.
    EXPECT_EQ(ZData::FindInterfaceTypeInfo(27), nullptr);
    EXPECT_EQ(ZData::FindInterfaceTypeInfo(1280), nullptr);
    EXPECT_EQ(ZData::FindInterfaceTypeInfo(-1), nullptr);
}

TEST(InterfaceTypeInfoTest, TheRowsSayWhatTheListsBeforeThemSaid)
{
    const OldFacts old;
    // The numbers the lists spoke of: the types named then and the wireless range. A
    // device added since has facts of its own.
    std::set<int> known = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                           14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 28};
    for (int type = 1024; type <= 1279; ++type)
        known.insert(type);
    for (int type : known) {
        SCOPED_TRACE(type);
        const InterfaceTypeInfo& row = ZData::DescribeInterfaceType(type);
        EXPECT_EQ(row.Has(InterfaceTypeInfo::Trelis), WasTrelis(type));
        EXPECT_EQ(row.Has(InterfaceTypeInfo::TrelisFamily), WasTrelis(type) || old.trelisFamilyExtra.count(type));
        EXPECT_EQ(row.IsJX(), type == 9 || type == 10);
        EXPECT_EQ(row.Has(InterfaceTypeInfo::Auxiliary), old.auxiliary.count(type) == 1);
        EXPECT_EQ(row.Has(InterfaceTypeInfo::NeverCurrent), old.neverCurrent.count(type) == 1);
        EXPECT_EQ(row.Has(InterfaceTypeInfo::NoQualifier), old.noQualifier.count(type) == 1);
        EXPECT_EQ(row.Has(InterfaceTypeInfo::StartsWithoutSync), old.withoutSync.count(type) == 1);
        EXPECT_EQ(row.Has(InterfaceTypeInfo::WaitsAfterReset), old.waitsAfterReset.count(type) == 1);
        EXPECT_EQ(row.Has(InterfaceTypeInfo::NotInApplication), old.refusedByApplication.count(type) == 1);
        const auto family = old.family.find(type);
        EXPECT_EQ(int(row.family), family == old.family.end() ? 0 : family->second);
        // Being offered a product id again and being found by one are separate facts. Type 22 is
        // found by id 14 but is not redetected, while 1024 is redetected with 1024, an id that
        // byProduct does not list.
        const auto redetect = old.redetect.find(type);
        EXPECT_EQ(row.Has(InterfaceTypeInfo::RedetectedByProductID), redetect != old.redetect.end());
        if (redetect != old.redetect.end())
            EXPECT_EQ(row.productId, redetect->second);
        EXPECT_EQ(TagOf(row, type), old.Tag(type));
        const auto layout = old.layouts.find(type);
        const ZData::InterfaceImportLayout& own = row.importLayout;
        // A negative channel count marks a type without an import layout, so the test is for below
        // zero; 0 is a valid count.
        if (layout == old.layouts.end())
            EXPECT_LT(own.channels, 0);
        else
            EXPECT_EQ((std::vector<int>{own.channels, own.firstTrelis, own.firstAnalog, own.firstDigital,
                                        own.firstOutputVoltage}),
                      layout->second);
    }
    // Each product id gives one type, and of the types above only the listed ones are found by one.
    std::map<int, int> byProduct;
    for (const InterfaceTypeInfo& row : ZData::InterfaceTypeRows::kRows)
        if (row.Has(InterfaceTypeInfo::FoundByProductID)) {
            // emplace reports false when the id is already taken, so two rows claiming one product
            // id fail here. A row outside the known numbers only has to keep its id unique.
            EXPECT_TRUE(byProduct.emplace(row.productId, int(row.type)).second) << row.productId;
            if (known.count(int(row.type)))
                EXPECT_EQ(old.byProduct.count(row.productId), 1u) << row.productId;
        }
    // An id that no row claims is read as 0 by the index operator. The smallest type expected here
    // is 3, so a missing id still fails.
    for (const auto& entry : old.byProduct)
        EXPECT_EQ(byProduct[entry.first], entry.second) << entry.first;
}
