/*
 * Checks data tokens, which name a data source, a data set, a source type and a unit. The cases
 * take one sample token through its three stored forms: XML attributes, a fixed 40-byte array and
 * a clipboard payload written with QDataStream conventions. They also fix which fields equality
 * looks at, how a general token is made, and that a failed clipboard load leaves the token as it
 * was.
 */
#include "Enumerations/ZDataFixedIDs.h"
#include "Tokens/ZDataToken.h"

#include <QDataStream>
#include <QDomDocument>
#include <QMimeData>

#include <gtest/gtest.h>

using ZData::DataSourceType;
using ZData::UnitType;

namespace {

// The digits rise in one ID and fall in the other, so swapped IDs or reversed bytes show up in the
// byte comparisons.
const ExperimentUID kSource(QStringLiteral("{01234567-89ab-cdef-0123-456789abcdef}"));
const ExperimentUID kSet(QStringLiteral("{fedcba98-7654-3210-fedc-ba9876543210}"));

ZDataToken Sample()
{
    return ZDataToken(kSource, kSet, DataSourceType::SensorMeasurement, UnitType::Enum(0x0101));
}

// Compares field by field because operator== passes over the source type, and a lost type would
// otherwise go unnoticed.
void ExpectSameFields(const ZDataToken& a, const ZDataToken& b)
{
    EXPECT_EQ(a.GetDataSourceID(), b.GetDataSourceID());
    EXPECT_EQ(a.GetDataSetID(), b.GetDataSetID());
    EXPECT_EQ(a.GetDataSourceType(), b.GetDataSourceType());
    EXPECT_EQ(a.GetUnitOfMeasure(), b.GetUnitOfMeasure());
}

} // namespace

TEST(ZDataTokenTest, NullAndGeneralTokens)
{
    const ZDataToken& e = ZDataToken::EMPTY_TOKEN;
    EXPECT_EQ(e.GetDataSourceID(), ZData::NullDataSourceID);
    EXPECT_EQ(e.GetDataSetID(), ZData::NullSetID);
    EXPECT_EQ(int(e.GetDataSourceType()), 0);
    EXPECT_EQ(int(e.GetUnitOfMeasure()), -1);
    EXPECT_FALSE(e.IsGeneralToken());

    const ZDataToken t = Sample();
    EXPECT_FALSE(t.IsGeneralToken());
    const ZDataToken g = t.ToGeneralToken();
    EXPECT_TRUE(g.IsGeneralToken());
    EXPECT_EQ(g.GetDataSourceType(), t.GetDataSourceType());
    EXPECT_EQ(g.GetUnitOfMeasure(), t.GetUnitOfMeasure());
    // Making a general token general again changes nothing, so callers may convert without asking
    // first.
    EXPECT_EQ(g.ToGeneralToken(), g);

    ZDataToken other = t;
    other.SetDataSourceType(DataSourceType::CalculationMeasurement);
    EXPECT_EQ(other, t);
    other.SetUnitOfMeasure(UnitType::Enum(0x0100));
    EXPECT_NE(other, t);

    // The wildcard must differ from the null ID, or the empty token would pass for a general one.
    EXPECT_FALSE(ZDataToken::WildCardDataSourceID.isNull());
}

TEST(ZDataTokenTest, CompatibleUnits)
{
    ZDataToken t = Sample();
    // The high byte is the group. Groups 0x01 and 0x1F accept each other's units, while 0x05 is
    // refused and the former unit stays.
    EXPECT_TRUE(t.SetCompatibleUnitOfMeasure(UnitType::Enum(0x1F00)));
    EXPECT_EQ(int(t.GetUnitOfMeasure()), 0x1F00);
    EXPECT_FALSE(t.SetCompatibleUnitOfMeasure(UnitType::Enum(0x0500)));
    EXPECT_EQ(int(t.GetUnitOfMeasure()), 0x1F00);
    t.SetUnitOfMeasure(UnitType::Enum(0x8002));
    // At 0x8002 a shared high byte is not enough: the identical unit is accepted, but its
    // neighbour 0x8003 is not.
    EXPECT_TRUE(t.SetCompatibleUnitOfMeasure(UnitType::Enum(0x8002)));
    EXPECT_FALSE(t.SetCompatibleUnitOfMeasure(UnitType::Enum(0x8003)));
}

TEST(ZDataTokenTest, XmlForm)
{
    QDomDocument doc;
    QDomElement el = doc.createElement(QStringLiteral("Token"));
    ZDataToken t = Sample();
    t.SetUnitOfMeasure(UnitType::None);
    t.Save(el);
    EXPECT_EQ(el.attribute("EUID"), "{01234567-89ab-cdef-0123-456789abcdef}");
    EXPECT_EQ(el.attribute("TokenDataSetID"), "{fedcba98-7654-3210-fedc-ba9876543210}");
    EXPECT_EQ(el.attribute("TokenDataSourceType"), "1000");
    EXPECT_EQ(el.attribute("TokenUnitType"), "-1");
    ZDataToken back;
    back.Open(el);
    ExpectSameFields(back, t);

    QDomElement bare = doc.createElement(QStringLiteral("Bare"));
    // Starting from a filled token shows that Open overwrites all four fields. The missing unit
    // becomes 0, not the -1 of the empty token.
    ZDataToken fromBare = Sample();
    fromBare.Open(bare);
    EXPECT_TRUE(fromBare.GetDataSourceID().isNull());
    EXPECT_TRUE(fromBare.GetDataSetID().isNull());
    EXPECT_EQ(int(fromBare.GetDataSourceType()), 0);
    EXPECT_EQ(int(fromBare.GetUnitOfMeasure()), 0);
}

TEST(ZDataTokenTest, ByteFormIsFortyBigEndianBytes)
{
    const QByteArray bytes = Sample().ToArray();
    ASSERT_EQ(bytes.size(), 40);
    // Source type 1000 is 0x3e8 in 4 bytes, then come 16 bytes for each ID and 4 for the unit,
    // which makes 40.
    const QByteArray expected = QByteArray::fromHex("000003e8"
                                                    "0123456789abcdef0123456789abcdef"
                                                    "fedcba9876543210fedcba9876543210"
                                                    "00000101");
    EXPECT_EQ(bytes.toHex(), expected.toHex());
    ExpectSameFields(ZDataToken::FromArray(bytes), Sample());
    ExpectSameFields(ZDataToken::FromArray(QByteArray()), ZDataToken::EMPTY_TOKEN);
}

TEST(ZDataTokenTest, ClipboardPayload)
{
    QMimeData mime;
    Sample().SaveAsMimeData(mime);
    const QByteArray payload = mime.data("ZDataToken");
    // Each ID travels as text: 38 characters with braces are 76 bytes of UTF-16 (0x4c) behind a
    // 4-byte length. With the type and the unit that is 4 + 80 + 80 + 4 = 168.
    ASSERT_EQ(payload.size(), 168);
    EXPECT_EQ(payload.mid(0, 8).toHex(), QByteArray("000003e80000004c"));
    EXPECT_EQ(payload.mid(8, 4).toHex(), QByteArray("007b0030")); // "{0" in UTF-16 big-endian
    EXPECT_EQ(payload.right(4).toHex(), QByteArray("00000101"));

    ZDataToken back;
    EXPECT_TRUE(back.LoadFromMimeData(mime));
    ExpectSameFields(back, Sample());
    // The independent form has its own MIME key, which is not in the data yet.
    EXPECT_FALSE(back.LoadFromIndependentMimeData(mime));

    Sample().SaveAsIndependentMimeData(mime);
    EXPECT_EQ(mime.data("ZDataTokenInd"), payload);
    EXPECT_TRUE(ZDataToken::IsConstantOrDataMeasurementType(mime));
    EXPECT_EQ(ZDataToken::GetMimeDataSourceType(mime), DataSourceType::SensorMeasurement);
}

TEST(ZDataTokenTest, MissingOrBrokenClipboardPayloadChangesNothing)
{
    QMimeData empty;
    ZDataToken t = Sample();
    EXPECT_FALSE(t.LoadFromMimeData(empty));
    ExpectSameFields(t, Sample());
    const ZDataToken fromEmpty(empty);
    ExpectSameFields(fromEmpty, ZDataToken::EMPTY_TOKEN);
    EXPECT_FALSE(ZDataToken::IsConstantOrDataMeasurementType(empty));
    EXPECT_EQ(int(ZDataToken::GetMimeDataSourceType(empty)), 0);

    QMimeData cut;
    QMimeData full;
    ZDataToken(kSource, kSet, DataSourceType::ExperimentalConstant, UnitType::Unitless).SaveAsMimeData(full);
    // Fifty bytes end inside the first ID. The type ahead of it is complete and differs from the
    // sample's, so a load that stored fields as it read them would be caught below.
    cut.setData("ZDataToken", full.data("ZDataToken").left(50));
    EXPECT_FALSE(t.LoadFromMimeData(cut));
    ExpectSameFields(t, Sample());
    EXPECT_TRUE(ZDataToken::IsConstantOrDataMeasurementType(full));
}
