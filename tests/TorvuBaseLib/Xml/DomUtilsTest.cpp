/*
 * Pins the XML attribute and element formats that DomUtils writes, and what its readers do with
 * absent or malformed input. Scalars live as attributes on the element passed in, while
 * rectangles, sizes, points, lines and lists each get a named child element. Most tests write
 * through DomUtils and read back, and the failure cases build elements by hand. What a failed read
 * does to its output differs by type, so those expectations matter to callers that rely on preset
 * defaults. The last test covers the property types alone, without XML.
 */
#include "Properties/ZPropertyTypes.h"
#include "Xml/DomUtils.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// QDomElement is a shared handle, so changes made through root are changes to the tree held by
// doc. GoogleTest builds a new fixture for each test, so attributes never leak between tests.
struct DomFixture : ::testing::Test
{
    DomFixture()
    {
        root = doc.createElement(QStringLiteral("Root"));
        doc.appendChild(root);
    }
    QDomDocument doc;
    QDomElement root;
};

} // namespace

using DomUtilsTest = DomFixture;

TEST_F(DomUtilsTest, BoolTextForms)
{
    EXPECT_TRUE(DomUtils::WriteBool(root, QStringLiteral("Visible"), true));
    EXPECT_EQ(root.attribute(QStringLiteral("Visible")), QStringLiteral("TRUE"));
    DomUtils::WriteBool(root, QStringLiteral("Hidden"), false);
    EXPECT_EQ(root.attribute(QStringLiteral("Hidden")), QStringLiteral("FALSE"));

    // Matching is case sensitive: just "TRUE" and "1" give true here. Other text still counts as a
    // successful read and yields false, so the return value tells that the attribute exists, not
    // that its text was recognised.
    const struct { const char* text; bool value; } cases[] = {
        {"TRUE", true}, {"1", true}, {"true", false}, {"True", false}, {"yes", false}, {"FALSE", false}};
    for (const auto& c : cases) {
        root.setAttribute(QStringLiteral("B"), QString::fromLatin1(c.text));
        // Starts from the opposite value, so a reader that stores nothing fails the check.
        bool v = !c.value;
        EXPECT_TRUE(DomUtils::ReadBool(root, QStringLiteral("B"), v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    bool untouched = true;
    EXPECT_FALSE(DomUtils::ReadBool(root, QStringLiteral("Missing"), untouched));
    EXPECT_TRUE(untouched);
}

TEST_F(DomUtilsTest, ScalarWritersRefuseEmptyKeyAndNullElement)
{
    // A default-constructed QDomElement is null, meaning it refers to no node.
    QDomElement null;
    EXPECT_FALSE(DomUtils::WriteBool(root, QString(), true));
    EXPECT_FALSE(DomUtils::WriteInt(null, QStringLiteral("A"), 1));
    EXPECT_FALSE(DomUtils::WriteDouble(root, QString(), 1.0));
    EXPECT_EQ(root.attributes().count(), 0);
    int i = 3;
    EXPECT_FALSE(DomUtils::ReadInt(null, QStringLiteral("A"), i));
    EXPECT_EQ(i, 3);
}

TEST_F(DomUtilsTest, IntegersAndDoubles)
{
    DomUtils::WriteInt(root, QStringLiteral("I"), -7);
    EXPECT_EQ(root.attribute(QStringLiteral("I")), QStringLiteral("-7"));
    int i = 0;
    EXPECT_TRUE(DomUtils::ReadInt(root, QStringLiteral("I"), i));
    EXPECT_EQ(i, -7);
    // The stored "-7" is a valid int but does not fit an unsigned, so the read fails and u keeps
    // its 5.
    unsigned int u = 5;
    EXPECT_FALSE(DomUtils::ReadInt(root, QStringLiteral("I"), u));
    EXPECT_EQ(u, 5u);
    // 4000000000 is above the largest 32-bit int, 2147483647, so it survives only if both
    // directions use unsigned conversion.
    DomUtils::WriteInt(root, QStringLiteral("U"), 4000000000u);
    EXPECT_TRUE(DomUtils::ReadInt(root, QStringLiteral("U"), u));
    EXPECT_EQ(u, 4000000000u);

    root.setAttribute(QStringLiteral("F"), QStringLiteral("12.5"));
    i = 9;
    EXPECT_FALSE(DomUtils::ReadInt(root, QStringLiteral("F"), i));
    EXPECT_EQ(i, 9);

    root.setAttribute(QStringLiteral("Bad"), QStringLiteral("abc"));
    // The two readers differ on bad text: ReadDouble overwrites its output with 0.0 even though it
    // fails, whereas ReadInt leaves the 9 in place.
    double d = 4.0;
    EXPECT_FALSE(DomUtils::ReadDouble(root, QStringLiteral("Bad"), d));
    EXPECT_EQ(d, 0.0);
    EXPECT_FALSE(DomUtils::ReadInt(root, QStringLiteral("Bad"), i));
    EXPECT_EQ(i, 9);
}

TEST_F(DomUtilsTest, DoublesReadBackUnchanged)
{
    // Covers values without an exact binary form, very small and very large exponents, and zero.
    // Comparison is exact, so the written text must carry enough digits to rebuild the same
    // double.
    const double values[] = {0.1, 123456789.0, 1.0 / 3, -2.5e-300, 1.7976931348623157e308, 6.02214076e23, 0.0};
    for (double v : values) {
        DomUtils::WriteDouble(root, QStringLiteral("D"), v);
        // Not among the tested values, so a read that stores nothing cannot pass.
        double back = -1.0;
        EXPECT_TRUE(DomUtils::ReadDouble(root, QStringLiteral("D"), back));
        EXPECT_EQ(back, v) << root.attribute(QStringLiteral("D")).toStdString();
    }
    // Exactness must not cost readability: 0.1 is written as "0.1", not with seventeen digits.
    DomUtils::WriteDouble(root, QStringLiteral("D"), 0.1);
    EXPECT_EQ(root.attribute(QStringLiteral("D")), QStringLiteral("0.1"));
}

TEST_F(DomUtilsTest, IntegerRectangleRoundTripAndPartialRead)
{
    const QRect r(10, 20, 30, 40);
    EXPECT_TRUE(DomUtils::WriteRect(root, QStringLiteral("Frame"), r));
    const QDomElement frame = root.firstChildElement(QStringLiteral("Frame"));
    EXPECT_EQ(frame.attribute(QStringLiteral("Left")), "10");
    EXPECT_EQ(frame.attribute(QStringLiteral("Top")), "20");
    EXPECT_EQ(frame.attribute(QStringLiteral("Width")), "30");
    EXPECT_EQ(frame.attribute(QStringLiteral("Height")), "40");
    QRect back;
    EXPECT_TRUE(DomUtils::ReadRect(root, QStringLiteral("Frame"), back));
    EXPECT_EQ(back, r);

    // A second write appends; the reader sees the first.
    DomUtils::WriteRect(root, QStringLiteral("Frame"), QRect(1, 2, 3, 4));
    EXPECT_EQ(root.elementsByTagName(QStringLiteral("Frame")).count(), 2);
    EXPECT_TRUE(DomUtils::ReadRect(root, QStringLiteral("Frame"), back));
    EXPECT_EQ(back, r);

    QDomElement partial = doc.createElement(QStringLiteral("P"));
    partial.setAttribute(QStringLiteral("Left"), 5);
    root.appendChild(partial);
    // Reading edits the rectangle edge by edge: left becomes 5, the absent Top is stored as 0, and
    // the read stops before the size. Since moving the left or top edge of a QRect leaves the
    // opposite edge alone, right and bottom stay at 100 + 50 - 1 = 149.
    QRect old(100, 100, 50, 50); // right 149, bottom 149
    EXPECT_FALSE(DomUtils::ReadRect(root, QStringLiteral("P"), old));
    EXPECT_EQ(old.left(), 5);
    EXPECT_EQ(old.top(), 0);
    EXPECT_EQ(old.right(), 149);
    EXPECT_EQ(old.bottom(), 149);
    EXPECT_FALSE(DomUtils::ReadRect(root, QString(), old));
}

TEST_F(DomUtilsTest, FloatingGeometryAndLines)
{
    const QRectF rf(0.1, 0.2, 3.3, 4.4);
    DomUtils::WriteRect(root, QStringLiteral("RF"), rf);
    QRectF rb;
    EXPECT_TRUE(DomUtils::ReadRect(root, QStringLiteral("RF"), rb));
    EXPECT_EQ(rb, rf);

    DomUtils::WriteSize(root, QStringLiteral("S"), QSize(3, 4));
    QSize s;
    EXPECT_TRUE(DomUtils::ReadSize(root, QStringLiteral("S"), s));
    EXPECT_EQ(s, QSize(3, 4));
    DomUtils::WritePoint(root, QStringLiteral("PF"), QPointF(1.25, -2.5));
    QPointF p;
    EXPECT_TRUE(DomUtils::ReadPoint(root, QStringLiteral("PF"), p));
    EXPECT_EQ(p, QPointF(1.25, -2.5));

    const QLineF lf(0.1, 0.2, 0.3, 1.0 / 3);
    DomUtils::WriteLine(root, QStringLiteral("LF"), lf);
    QLineF lb;
    EXPECT_TRUE(DomUtils::ReadLine(root, QStringLiteral("LF"), lb));
    EXPECT_EQ(lb, lf);

    QDomElement broken = doc.createElement(QStringLiteral("L"));
    broken.setAttribute(QStringLiteral("x1"), 1);
    broken.setAttribute(QStringLiteral("y1"), 2);
    broken.setAttribute(QStringLiteral("x2"), 3);
    root.appendChild(broken);
    // Unlike the rectangle above, a line is all or nothing: y2 is absent, so even the three
    // coordinates that were present are not stored.
    QLine line(9, 9, 9, 9);
    EXPECT_FALSE(DomUtils::ReadLine(root, QStringLiteral("L"), line));
    EXPECT_EQ(line, QLine(9, 9, 9, 9));
}

TEST_F(DomUtilsTest, ReadPointsStopsAtTheFirstBadPoint)
{
    for (int i = 0; i < 3; ++i) {
        QDomElement e = doc.createElement(QStringLiteral("Pt"));
        e.setAttribute(QStringLiteral("X"), i);
        // The middle point lacks Y, which makes it the bad one; the third is valid but must not be
        // reached.
        if (i != 1)
            e.setAttribute(QStringLiteral("Y"), i * 2);
        root.appendChild(e);
    }
    // The preset point must vanish, since the reader replaces the contents instead of appending.
    // Points read before the failure are kept, hence the single (0, 0).
    QVector<QPointF> pts{QPointF(7, 7)};
    EXPECT_FALSE(DomUtils::ReadPoints(root, QStringLiteral("Pt"), pts));
    ASSERT_EQ(pts.size(), 1);
    EXPECT_EQ(pts[0], QPointF(0, 0));
    // Finding no matching elements is a success with an empty result, not a failure.
    EXPECT_TRUE(DomUtils::ReadPoints(root, QStringLiteral("None"), pts));
    EXPECT_TRUE(pts.isEmpty());
}

TEST_F(DomUtilsTest, CheckListRoundTrip)
{
    ZCheckListWithStateType list;
    QList<QString> names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    list.mNames = names;
    // Only index 1 has an entry. The writer still emits one CheckedItem per name, with 0 for names
    // lacking an entry, so the map read back holds three keys instead of one.
    list.mChecked.insert(1, true);
    list.mEnabled = true;
    EXPECT_TRUE(DomUtils::WriteCheckListWithStateType(root, QStringLiteral("CL"), list));
    const QDomElement cl = root.firstChildElement(QStringLiteral("CL"));
    EXPECT_EQ(cl.attribute(QStringLiteral("NumberOfNames")), "3");
    EXPECT_EQ(cl.attribute(QStringLiteral("Enabled")), "1");
    QStringList checks;
    for (QDomElement i = cl.firstChildElement(QStringLiteral("CheckedItem")); !i.isNull();
         i = i.nextSiblingElement(QStringLiteral("CheckedItem")))
        checks << i.attribute(QStringLiteral("IsChecked"));
    EXPECT_EQ(checks, QStringList({"0", "1", "0"}));

    ZCheckListWithStateType back;
    EXPECT_TRUE(DomUtils::ReadCheckListWithStateType(root, QStringLiteral("CL"), back));
    EXPECT_EQ(back.mNames, names);
    EXPECT_TRUE(back.mEnabled);
    const QMap<int, bool> expected{{0, false}, {1, true}, {2, false}};
    EXPECT_EQ(back.mChecked, expected);

    ZListWithStateType l;
    l.mSelectedIndex = 2;
    l.mEnabled = true;
    DomUtils::WriteListWithStateType(root, QStringLiteral("LS"), l);
    ZListWithStateType lb;
    EXPECT_TRUE(DomUtils::ReadListWithStateType(root, QStringLiteral("LS"), lb));
    EXPECT_EQ(lb.mSelectedIndex, 2);
    EXPECT_TRUE(lb.mEnabled);
    ZListType plain;
    EXPECT_FALSE(DomUtils::ReadListType(root, QStringLiteral("Nope"), plain));
}

TEST(PropertyTypesTest, ListsAndEquality)
{
    // Equality looks at the number and ignores the differing text.
    ZDoubleType a{1.5, QStringLiteral("1.50")}, b{1.5, QStringLiteral("1.5")};
    EXPECT_TRUE(a == b);

    ZListType l;
    l.AddName(QStringLiteral("x"), true);
    l.AddName(QStringLiteral("y"), true);
    l.AddName(QStringLiteral("z"), true);
    const ZListType before = l;
    // Index 5 lies beyond the three names, so the call changes nothing. Index 2 is in range and
    // overwrites "z" along with its flag.
    l.AddName(QStringLiteral("w"), false, 5);
    EXPECT_EQ(l, before);
    l.AddName(QStringLiteral("w"), false, 2);
    EXPECT_EQ(l.mNames.last(), QStringLiteral("w"));
    EXPECT_FALSE(l.mFlags.last());

    ZCheckListType c;
    QList<QString> three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    c.SetNames(three);
    const ZCheckListType cBefore = c;
    // Valid indexes are 0 to 2 for three names, so 3 is ignored.
    c.SetChecked(3, true);
    EXPECT_EQ(c, cBefore);
    c.SetChecked(1, true);
    c.SetChecked(2, true);
    QList<QString> two{QStringLiteral("a"), QStringLiteral("b")};
    // Setting names clears the check marks of the indexes they cover, here 0 and 1, so the mark on
    // 1 is lost.
    c.SetNames(two);
    EXPECT_FALSE(c.mChecked.value(0));
    EXPECT_FALSE(c.mChecked.value(1));
    EXPECT_TRUE(c.mChecked.value(2)); // beyond the names: kept

    ZCheckListType x, y;
    x.mNames = y.mNames = two;
    // An explicit false differs from no entry at all, because the maps are compared as they are,
    // even though value(1) gives false for both.
    x.mChecked.insert(1, false);
    EXPECT_NE(x, y);

    const double nan = std::nan("");
    // NaN compares unequal to itself, so a range holding one is not equal even to itself.
    ZDoubleRangeType r{nan, 0, 0};
    EXPECT_FALSE(r == r);
}
