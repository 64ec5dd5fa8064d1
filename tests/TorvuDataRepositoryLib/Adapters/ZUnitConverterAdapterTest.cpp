/*
 * Checks unit conversion by ZUnitConverter alone and by the adapter that applies it over a data
 * set. Values read through the adapter go from the in unit to the out unit; appended or modified
 * values and typed texts go the other way before they reach the set. The fixture loads a small
 * unit table before each test, because conversion depends on the scales and offsets in it. Chain()
 * then links a set to the converter, from metres to centimetres unless told otherwise.
 */
#include "Adapters/AdapterTestSupport.h"
#include "DataSets/DataSetFixture.h"

#include "Adapters/ZDataSetAdapter.h"
#include "Adapters/ZUnitConverterAdapter.h"
#include "Units/ZUnitManager.h"

#include <QDomDocument>

#include <cmath>
#include <memory>

using ZData::DataError;

namespace {

// The high byte is the group ID and the low byte the unit ID of the table in LoadUnits: 0x0A01 is
// group 10, unit 1. Units convert only within one group.
constexpr auto kCelsius = ZData::UnitType::Enum(0x0A00);
constexpr auto kKelvin = ZData::UnitType::Enum(0x0A01);
constexpr auto kFahrenheit = ZData::UnitType::Enum(0x0A02);
constexpr auto kMetre = ZData::UnitType::Enum(0x0B00);
constexpr auto kCentimetre = ZData::UnitType::Enum(0x0B01);
// Another name for the metre: the same scale and offset.
constexpr auto kMetreToo = ZData::UnitType::Enum(0x0B02);

// Temperatures on Celsius, lengths on the metre.
void LoadUnits()
{
    QDomDocument document;
    // A unit's value is the base value times Scale plus Offset: 100 on Celsius gives 100 * 1.8 +
    // 32 = 212 on Fahrenheit. If the text does not parse, ASSERT_TRUE leaves only this function,
    // and no units are loaded.
    ASSERT_TRUE(document.setContent(
        QStringLiteral("<Units><UnitGroup ID=\"10\"><Unit ID=\"0\" Tag=\"C\" Scale=\"1\" Offset=\"0\"/>"
                       "<Unit ID=\"1\" Tag=\"K\" Scale=\"1\" Offset=\"273.15\"/>"
                       "<Unit ID=\"2\" Tag=\"F\" Scale=\"1.8\" Offset=\"32\"/></UnitGroup>"
                       "<UnitGroup ID=\"11\"><Unit ID=\"0\" Tag=\"m\" Scale=\"1\" Offset=\"0\"/>"
                       "<Unit ID=\"1\" Tag=\"cm\" Scale=\"100\" Offset=\"0\"/>"
                       "<Unit ID=\"2\" Tag=\"metre\" Scale=\"1\" Offset=\"0\"/></UnitGroup></Units>")));
    ZUnitManager::LoadUnitDefinitions(document.documentElement());
}

// On a fresh converter SetInUnit fills in the out unit as well, so the out unit is set second to
// replace it.
ZUnitConverter Converter(ZData::UnitType::Enum in, ZData::UnitType::Enum out)
{
    ZUnitConverter c;
    c.SetInUnit(in);
    c.SetOutUnit(out);
    return c;
}

class ZUnitConverterAdapterTest : public DataSetTest
{
protected:
    void SetUp() override
    {
        DataSetTest::SetUp();
        LoadUnits();
    }
    // A chain of a set's adapter and a converter from metres to centimetres.
    void Chain(ZDataSet* set, ZData::UnitType::Enum in = kMetre, ZData::UnitType::Enum out = kCentimetre)
    {
        // Replaces the previous source, so a test that calls Chain() again has to disconnect the
        // converter first.
        mSource = std::make_unique<ZDataSetAdapter>(set);
        mConverter.GetConverter().SetInUnit(in);
        mConverter.GetConverter().SetOutUnit(out);
        mConverter.AddUpstreamAdapter(mSource.get());
    }
    void TearDown() override
    {
        // The converter leaves its source before the base class tears down, in the reverse order
        // of the set-up.
        mConverter.DisconnectFromUpstreamAdapter();
        DataSetTest::TearDown();
    }

    std::unique_ptr<ZDataSetAdapter> mSource;
    ZUnitConverterAdapter mConverter;
};

TEST_F(ZUnitConverterAdapterTest, ConversionsRoundTrip)
{
    struct Case
    {
        ZData::UnitType::Enum in;
        ZData::UnitType::Enum out;
        double value;
        double converted;
    };
    // Where neither unit is the base, the value goes through it: 373.15 K is 100 on Celsius and
    // then 212 on Fahrenheit. Near zero and at -40 an offset applied in the wrong order or with
    // the wrong sign would show.
    const std::vector<Case> cases = {
        {kCelsius, kKelvin, 20.0, 293.15},     {kKelvin, kCelsius, 0.0, -273.15},
        {kCelsius, kFahrenheit, 100.0, 212.0}, {kFahrenheit, kCelsius, -40.0, -40.0},
        {kKelvin, kFahrenheit, 373.15, 212.0}, {kMetre, kCentimetre, 5.0, 500.0},
        {kCentimetre, kMetre, 1.5, 0.015},     {kMetre, kMetre, 3.0, 3.0},
    };
    for (const Case& c : cases) {
        const ZUnitConverter converter = Converter(c.in, c.out);
        // The value carries an attribute bit, to show that conversion changes the number and
        // leaves the attributes alone.
        ZDataValue v(0x10000u, c.value);
        converter.ConvertDataValueOut(v);
        EXPECT_NEAR(v.GetNumber(), c.converted, 1e-9) << c.in << " to " << c.out;
        EXPECT_EQ(v.GetAttributes(), 0x10000u);
        converter.ConvertDataValueIn(v);
        EXPECT_NEAR(v.GetNumber(), c.value, 1e-9) << c.in << " back from " << c.out;
        // The half-steps through the group's base unit.
        ZDataValue half(c.value);
        // InToBase followed by BaseToOut has to agree with ConvertDataValueOut, and the opposite
        // pair has to lead back to the start.
        converter.InToBase(half);
        converter.BaseToOut(half);
        EXPECT_NEAR(half.GetNumber(), c.converted, 1e-9);
        converter.OutToBase(half);
        converter.BaseToIn(half);
        EXPECT_NEAR(half.GetNumber(), c.value, 1e-9);
    }
}

TEST_F(ZUnitConverterAdapterTest, UnusableSetUpsConvertNothing)
{
    ZUnitConverter fresh;
    // With no units set the result is 1 and values pass unchanged.
    EXPECT_EQ(fresh.SetupConversionParameters(), 1);
    ZDataValue v(5.0);
    fresh.ConvertDataValueOut(v);
    EXPECT_EQ(v.GetNumber(), 5.0);

    ZUnitConverter single;
    // The first unit given serves as both in and out. That is no error, but mConvertible stays 0
    // because there is nothing to convert.
    EXPECT_EQ(single.SetInUnit(kKelvin), 0);
    EXPECT_EQ(single.mOutUnit, kKelvin);
    EXPECT_EQ(single.mConvertible, 0);
    EXPECT_EQ(single.SetInUnit(kKelvin), 0);

    ZUnitConverter mixed;
    mixed.SetInUnit(kCelsius);
    // Units of different groups give 2. Conversion is then off in both directions, so the number
    // comes back as it went in and callers have to look at the code or mConvertible to notice.
    EXPECT_EQ(mixed.SetOutUnit(kMetre), 2);
    EXPECT_EQ(mixed.mConvertible, 0);
    ZDataValue t(20.0);
    mixed.ConvertDataValueOut(t);
    EXPECT_EQ(t.GetNumber(), 20.0);
    mixed.ConvertDataValueIn(t);
    EXPECT_EQ(t.GetNumber(), 20.0);

    const ZUnitConverter kelvin = Converter(kCelsius, kKelvin);
    // An empty value has to stay empty; adding the offset would turn it into a reading of 273.15.
    ZDataValue empty;
    kelvin.ConvertDataValueOut(empty);
    EXPECT_TRUE(empty.IsEmpty());
    // An imaginary value has no temperature.
    ZDataValue imaginary;
    imaginary.SetState(ZDataValue::KindImaginary);
    imaginary.SetNumber(2.0);
    kelvin.ConvertDataValueOut(imaginary);
    EXPECT_TRUE(imaginary.IsEmpty());
}

TEST_F(ZUnitConverterAdapterTest, EquivalentUnits)
{
    EXPECT_TRUE(Converter(kMetre, kMetre).AreUnitsEquivalent());
    // Equivalence is decided by group, scale and offset, so two different unit numbers can be
    // equivalent.
    EXPECT_TRUE(Converter(kMetre, kMetreToo).AreUnitsEquivalent());
    EXPECT_FALSE(Converter(kMetre, kCentimetre).AreUnitsEquivalent());
    // The scales are both 1 here; the offset of 273.15 makes the difference.
    EXPECT_FALSE(Converter(kCelsius, kKelvin).AreUnitsEquivalent());
    // Both have scale 1 and offset 0, so only the group tells them apart.
    EXPECT_FALSE(Converter(kCelsius, kMetre).AreUnitsEquivalent());
}

TEST_F(ZUnitConverterAdapterTest, DependentValuesLeaveInTheOutUnit)
{
    Chain(MakeNumericSet({0.0, 1.0, 2.0}, {1.0, 2.0, 3.5}));
    ZDataValue v;
    EXPECT_EQ(mConverter.GetDataAtIndex(1, v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetNumber(), 200.0);
    EXPECT_EQ(mConverter.GetCurrentDataValue(v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetNumber(), 350.0);
    unsigned int index = 0;
    // The search value 2.0 is an independent one and is not converted; only the value found, 3.5
    // m, leaves as 350 cm.
    EXPECT_EQ(mConverter.GetDataByIndependentVar(ZDataValue(2.0), index, v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetNumber(), 350.0);
    QVector<ZDataValue> values;
    unsigned int count = 3;
    EXPECT_EQ(mConverter.GetDataRangeAtIndex(0, count, values), DataError::NoError);
    ASSERT_EQ(values.size(), 3);
    EXPECT_DOUBLE_EQ(values[0].GetNumber(), 100.0);
    EXPECT_DOUBLE_EQ(values[2].GetNumber(), 350.0);
    // Independent values, sizes and texts pass unchanged.
    EXPECT_EQ(mConverter.GetIndependentValueAtIndex(2, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 2.0);
    EXPECT_EQ(mConverter.GetDataSize(), 3u);
    ZDataValue bound(2.0);
    mConverter.TransformAttributeValueOut(bound);
    EXPECT_DOUBLE_EQ(bound.GetNumber(), 200.0);
    // An upstream error comes back unchanged.
    v = 7.0;
    EXPECT_EQ(mConverter.GetDataAtIndex(3, v), DataError::InvalidIndex);
    // v was preset to 7.0, so a converter that ignored the error and converted what was left there
    // would give 700.
    EXPECT_NE(v.GetNumber(), 700.0);
    // The nearest-index search is asked in the in unit.
    EXPECT_EQ(mConverter.GetIndexOfNearestIndependentValue(ZDataValue(150.0), true, false), 2u);
}

TEST_F(ZUnitConverterAdapterTest, EditedValuesGoBackInTheInUnit)
{
    // The pointer is kept so that the stored metres can be read from the set directly, past the
    // converter.
    ProbeDataSet* set = MakeNumericSet({0.0}, {1.0});
    Chain(set);
    EXPECT_EQ(mConverter.AppendDataValue(ZDataValue(1.0), ZDataValue(250.0)), DataError::NoError);
    EXPECT_EQ(mConverter.ModifyDataAtIndex(0, ZDataValue(0.0), ZDataValue(50.0)), DataError::NoError);
    // The dependent vector is converted in place, so a caller that still needs the original
    // numbers must pass a copy.
    QVector<ZDataValue> xs{ZDataValue(2.0), ZDataValue(3.0)};
    QVector<ZDataValue> ys{ZDataValue(300.0), ZDataValue(400.0)};
    EXPECT_EQ(mConverter.AppendDataRange(xs, ys), DataError::NoError);
    // The vector itself is converted on the way.
    EXPECT_DOUBLE_EQ(ys[0].GetNumber(), 3.0);
    EXPECT_EQ(Independent(*set), (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
    const std::vector<double> stored = Dependent(*set);
    // In metres: 50 replaced the first value as 0.5, the appended 250 became 2.5, and the range
    // 300, 400 became 3 and 4. The independent values were stored as given.
    const std::vector<double> expected{0.5, 2.5, 3.0, 4.0};
    ASSERT_EQ(stored.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(stored[i], expected[i]);

    ZUnitConverterAdapter lone;
    ZDataValue v;
    const std::vector<DataError::Enum> codes = {
        lone.GetDataAtIndex(0, v), lone.AppendDataValue(ZDataValue(1.0), ZDataValue(1.0)),
        lone.AppendDataValue(ZDataValue(1.0), ZStringValue(QStringLiteral("1"))), lone.ModifyDataRangeAtIndex(0, ys),
        lone.EvaluateAt(ZDataValue(1.0), v)};
    for (DataError::Enum code : codes)
        EXPECT_EQ(code, DataError::NoDataConnection);
    // This call returns an index and has no error code, so the largest unsigned value stands for a
    // missing connection.
    EXPECT_EQ(lone.GetIndexOfNearestIndependentValue(ZDataValue(1.0), true, false), 0xFFFFFFFFu);
}

TEST_F(ZUnitConverterAdapterTest, TypedTextIsConvertedWithTheTypedPrecision)
{
    struct Case
    {
        ZData::DataType::Enum type;
        ZData::UnitType::Enum out;
        QString typed;
        QString stored;
    };
    // Numeric, None and Mixed data convert text that reads as a number, and the digits typed
    // decide the precision: 12.25 becomes 0.1225 with no rounding noise. Text that is no number,
    // data of type Text, and equivalent units leave the typing untouched.
    const std::vector<Case> cases = {
        {ZData::DataType::Numeric, kCentimetre, "1.5", "0.015"},  {ZData::DataType::None, kCentimetre, "250", "2.5"},
        {ZData::DataType::Mixed, kCentimetre, "12.25", "0.1225"}, {ZData::DataType::Numeric, kCentimetre, "abc", "abc"},
        {ZData::DataType::Text, kCentimetre, "1.5", "1.5"},       {ZData::DataType::Numeric, kMetreToo, "1.5", "1.5"},
    };
    for (const Case& c : cases) {
        ProbeDataSet* set = MakeSet(Numbers(), Texts());
        Chain(set, kMetre, c.out);
        // The same converter serves every case, so the type is set each time and does not carry
        // over.
        mConverter.SetDataType(c.type);
        EXPECT_EQ(mConverter.AppendDataValue(ZDataValue(0.0), ZStringValue(c.typed)), DataError::NoError);
        ZStringValue stored;
        EXPECT_EQ(set->GetDataAtIndex(0, stored), DataError::NoError);
        EXPECT_EQ(stored.GetText(), c.stored) << c.typed.toStdString() << " type " << c.type;
        // Frees the converter from this source before the next Chain() replaces it.
        mConverter.DisconnectFromUpstreamAdapter();
    }
    // Empty text stays empty and does not turn into a zero.
    EXPECT_TRUE(mConverter.ConvertTextIn(ZStringValue()).IsEmpty());
}

TEST_F(ZUnitConverterAdapterTest, TokenCopyAndSavedForm)
{
    mConverter.GetConverter().SetInUnit(kCelsius);
    mConverter.GetConverter().SetOutUnit(kFahrenheit);
    mConverter.SetDataType(ZData::DataType::Numeric);
    const ZAdapterToken token = mConverter.GetAdapterToken();
    EXPECT_EQ(token.mAction, 0);
    EXPECT_EQ(token.mAdapterType, 1003);
    EXPECT_EQ(token.mRank, 50);
    // The token carries the in unit first and the out unit second, although the adapter reports no
    // parameters of its own.
    EXPECT_EQ(token.mParameter1, QVariant(int(kCelsius)));
    EXPECT_EQ(token.mParameter2, QVariant(int(kFahrenheit)));
    EXPECT_EQ(mConverter.GetNumberOfAdapterParameters(), 0);

    // CopyAdapter returns a plain pointer that the test takes over, so the unique_ptr deletes the
    // copy.
    std::unique_ptr<ZDataAdapter> copy(mConverter.CopyAdapter());
    auto* converter = dynamic_cast<ZUnitConverterAdapter*>(copy.get());
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->GetRank(), 50u);
    // The copy takes the rank and both units but not the data type: Numeric was set above and None
    // is found here. Code that copies a converter has to set the type again.
    EXPECT_EQ(converter->GetDataType(), ZData::DataType::None);
    ZDataValue v(100.0);
    converter->GetConverter().ConvertDataValueOut(v);
    EXPECT_DOUBLE_EQ(v.GetNumber(), 212.0);

    QDomDocument document;
    QDomElement element = document.createElement("DataAdapter");
    mConverter.Save(element);
    EXPECT_EQ(element.attribute("DataAdapterRank"), "50");
    // Units are saved as decimal numbers, so 0x0A00 is written as 2560 and 0x0A02 as 2562.
    EXPECT_EQ(element.attribute("ConverterBaseUnit"), QString::number(0x0A00));
    EXPECT_EQ(element.attribute("ConverterConverterUnit"), QString::number(0x0A02));
    ZUnitConverterAdapter opened;
    opened.Open(element);
    EXPECT_EQ(opened.GetConverter().mInUnit, kCelsius);
    EXPECT_EQ(opened.GetConverter().mOutUnit, kFahrenheit);
    // Opening also prepares the conversion, so no separate call to SetupConversionParameters is
    // needed.
    EXPECT_EQ(opened.GetConverter().mConvertible, 1);
}

} // namespace
