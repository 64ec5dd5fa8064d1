/*
 * Checks how an experimental constant takes, converts, announces and stores its value, and how the
 * unit converter it is tested beside treats numbers. Most tests build a constant, attach a log to
 * its events, call setters and then compare both the state read back and the log lines, so a wrong
 * or surplus event fails as surely as a wrong number. Tests that convert load a small unit table
 * first, because the unit codes below mean something only against that table. The log is attached
 * at the point from which events should count, which makes its place in a test part of the check.
 */
#include "Adapters/ZConstantDataAdapter.h"
#include "Adapters/ZUnitConverter.h"
#include "Events/ZDelegate.h"
#include "Sources/ZExperimentalConstant.h"
#include "Units/ZUnitManager.h"

#include <QDomDocument>
#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The high byte is the ID of the unit group in the table below and the low byte the ID of the unit
// in it: 0x0A01 is group 10, unit 1. Codes and table must be changed together.
constexpr auto kCelsius = ZData::UnitType::Enum(0x0A00);
constexpr auto kKelvin = ZData::UnitType::Enum(0x0A01);
constexpr auto kMetre = ZData::UnitType::Enum(0x0B00);
constexpr auto kCentimetre = ZData::UnitType::Enum(0x0B01);

// Temperatures (base Celsius, Kelvin = C + 273.15) and lengths (base metre, cm = m x 100).
void LoadUnits()
{
    // A failed parse ends only this helper, since a fatal assertion returns from the function it
    // stands in; the calling test goes on.
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral(
        "<Units><UnitGroup ID=\"10\"><Unit ID=\"0\" Tag=\"C\" Scale=\"1\" Offset=\"0\"/>"
        "<Unit ID=\"1\" Tag=\"K\" Scale=\"1\" Offset=\"273.15\"/></UnitGroup>"
        "<UnitGroup ID=\"11\"><Unit ID=\"0\" Tag=\"m\" Scale=\"1\" Offset=\"0\"/>"
        "<Unit ID=\"1\" Tag=\"cm\" Scale=\"100\" Offset=\"0\"/></UnitGroup></Units>")));
    ZUnitManager::LoadUnitDefinitions(document.documentElement());
}

// Writes the events of one source as short texts, in the order they arrive. The tests declare it
// after its source, so it is destroyed before the source is.
class ValueLog : public ZEventHandlerHost
{
public:
    explicit ValueLog(ZData::ISingleValueDataSource& source)
    {
        source.DataValueChangedEvent.Subscribe(
            ZTwoArgDelegate<ValueLog, ValueLog, ZData::ISingleValueDataSource&, ZData::ZSingleValueChangedEventArgs&>(
                this, &ValueLog::OnValue));
        source.SingleDataValueDataSymbolChangedEvent.Subscribe(
            ZTwoArgDelegate<ValueLog, ValueLog, ZData::ISingleValueDataSource&, ZData::ZDataSymbolChangedEventArgs&>(
                this, &ValueLog::OnSymbol));
        source.DefaultErrorChangedEvent.Subscribe(
            ZTwoArgDelegate<ValueLog, ValueLog, ZData::IDataSource&, ZData::ZErrorChangedEventArgs&>(
                this, &ValueLog::OnError));
    }
    QStringList mLog;

private:
    static QString Text(const ZDataValue& v)
    {
        // An empty value gets a word of its own, so that going from empty to zero reads "empty>0"
        // and cannot be taken for no change. Numbers are written with the default six significant
        // digits.
        return v.IsEmpty() ? QStringLiteral("empty") : QString::number(v.GetNumber());
    }
    void OnValue(ZData::ISingleValueDataSource&, ZData::ZSingleValueChangedEventArgs& a)
    {
        mLog << Text(a.mOldValue) + ">" + Text(a.mNewValue);
    }
    // Symbol and error events leave only a fixed word, because the tests ask whether and how often
    // they came, not what they carried.
    void OnSymbol(ZData::ISingleValueDataSource&, ZData::ZDataSymbolChangedEventArgs&) { mLog << "symbol"; }
    void OnError(ZData::IDataSource&, ZData::ZErrorChangedEventArgs&) { mLog << "error"; }
};

// The caller owns the result. Each constant gets an ID of its own, and the flag makes it user
// defined, which the save test reads back as "TRUE".
ZExperimentalConstant* NewConstant()
{
    return new ZExperimentalConstant(ExperimentUID(QUuid::createUuid()), true);
}

TEST(ZExperimentalConstantTest, SetDataValueAcceptsOnlyRealNumbersAndRaisesOnAChange)
{
    std::unique_ptr<ZExperimentalConstant> constant(NewConstant());
    ValueLog log(*constant);
    ZDataValue imaginary(3.0);
    // Only the state is changed and the number stays an ordinary 3.0, so a refusal must come from
    // looking at the state.
    imaginary.SetState(3);
    ZDataValue marked(0x10000000u | 1u, 4.0);
    marked.SetState(0x10000001u);
    // The constant is still empty here, so taking any of the four would leave a line in the log.
    for (const ZDataValue& ignored : {ZDataValue(), ZDataValue(std::nan("")), imaginary, marked})
        constant->SetDataValue(ignored);
    EXPECT_TRUE(log.mLog.isEmpty());

    constant->SetDataValue(ZDataValue(2.5));
    constant->SetDataValue(ZDataValue(2.5));
    // Same number with other attributes: the comparison goes by the number, so this raises
    // nothing, like the plain repeat before it. One line remains of three calls.
    constant->SetDataValue(ZDataValue(0x400u, 2.5));
    EXPECT_EQ(log.mLog, QStringList({"empty>2.5"}));
    // A constant has no spread, so both ends of its typical range are the value itself.
    EXPECT_EQ(constant->GetMinimumTypicalValue(), 2.5);
    EXPECT_EQ(constant->GetMaximumTypicalValue(), 2.5);
    EXPECT_EQ(constant->GetDefaultAccuracy(), 0.0);
}

TEST(ZExperimentalConstantTest, ZeroOnAnEmptyValueIsStored)
{
    std::unique_ptr<ZExperimentalConstant> constant(NewConstant());
    ValueLog log(*constant);
    // Zero is a value and must be told apart from having none. The first call stores it and
    // raises; the second finds the same number and stays silent.
    constant->SetDataValue(ZDataValue(0.0));
    ZDataValue stored;
    constant->GetDataValue(stored);
    EXPECT_TRUE(stored.IsReal());
    EXPECT_EQ(stored.GetNumber(), 0.0);
    EXPECT_EQ(log.mLog, QStringList({"empty>0"}));
    constant->SetDataValue(ZDataValue(0.0));
    EXPECT_EQ(log.mLog.size(), 1);
}

TEST(ZExperimentalConstantTest, AnImaginaryValueIsReplacedEvenByItsOwnNumber)
{
    std::unique_ptr<ZExperimentalConstant> constant(NewConstant());
    QDomDocument document;
    QDomElement element = document.createElement("DataSource");
    element.setAttribute("Value", "nan");
    constant->Open(element);
    // Attached after the opening, so the single entry expected below can come only from the set
    // that follows.
    ValueLog log(*constant);
    constant->SetDataValue(ZDataValue(1.0));
    EXPECT_EQ(log.mLog.size(), 1);
}

TEST(ZExperimentalConstantTest, UnitFormsConvertThroughTheBaseUnit)
{
    LoadUnits();
    std::unique_ptr<ZExperimentalConstant> constant(NewConstant());
    // The underscored form sets the base unit, where the plain form is refused, as a later test
    // shows.
    constant->_SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(5), kCelsius, true, false, false);
    constant->SetDefaultUnit(kKelvin);
    // Kelvin is the default unit and Celsius the base, so 300 is stored as 300 - 273.15 = 26.85. A
    // result of 0 means the value was taken.
    EXPECT_EQ(constant->SetDataValueInDefaultUnit(ZDataValue(300.0)), 0);
    ZDataValue value;
    constant->GetDataValueInBaseUnit(value);
    EXPECT_NEAR(value.GetNumber(), 26.85, 1e-9);
    constant->GetDataValueInDefaultUnit(value);
    EXPECT_NEAR(value.GetNumber(), 300.0, 1e-9);

    // A length cannot become a temperature: the call answers 10 and the stored 26.85 stays.
    EXPECT_EQ(constant->SetDataValueInSpecifiedUnit(ZDataValue(5.0), kMetre), 10);
    constant->GetDataValueInBaseUnit(value);
    EXPECT_NEAR(value.GetNumber(), 26.85, 1e-9);
    // Reading in a unit of another group answers 10 as well, and the value still holds the number
    // in the base unit.
    EXPECT_EQ(constant->GetDataValueInSpecifiedUnit(value, kCentimetre), 10);
    EXPECT_NEAR(value.GetNumber(), 26.85, 1e-9);
    EXPECT_EQ(constant->SetDataValueInSpecifiedUnit(ZDataValue(273.15), kKelvin), 0);
    constant->GetDataValueInSpecifiedUnit(value, kCelsius);
    EXPECT_NEAR(value.GetNumber(), 0.0, 1e-9);
}

TEST(ZExperimentalConstantTest, RefusesCheckedUnitChangesAndNeverRaisesErrorChanges)
{
    std::unique_ptr<ZExperimentalConstant> constant(NewConstant());
    ValueLog log(*constant);
    // Neither call has an effect: the base unit stays None and no custom unit appears.
    constant->SetCustomUnit("furlong", false);
    constant->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(5), kCelsius, true, false);
    EXPECT_EQ(constant->GetBaseUnit(), ZData::UnitType::None);
    EXPECT_FALSE(constant->HasCustomUnit());
    // The log listens for error changes too, so its being empty shows that these setters announce
    // nothing.
    constant->SetDefaultAccuracy(0.5);
    constant->SetErrorUncertaintyType(ZData::ErrorUncertaintyType::FixedValue);
    EXPECT_TRUE(log.mLog.isEmpty());
    EXPECT_EQ(constant->GetDataGroup(), ZData::DataParameter::DataGroup::ExperimentalConstants);
    EXPECT_EQ(constant->GetSourceFamily(), 0);
    EXPECT_FALSE(constant->HoldsDataSets());
}

TEST(ZExperimentalConstantTest, SymbolIsDrawnOnceAndTheFirstSetAlwaysRaises)
{
    std::unique_ptr<ZExperimentalConstant> constant(NewConstant());
    ValueLog log(*constant);
    // Asking for a symbol when there is none assigns one, and later calls must return that same
    // one.
    const ZDataSymbol drawn = constant->GetDataSymbol();
    EXPECT_TRUE(constant->IsSymbolAssigned());
    EXPECT_EQ(constant->GetDataSymbol(), drawn);

    // A new constant is needed, because reading the symbol above has already assigned one. With
    // none assigned, even a default symbol counts as a change; the second, equal one does not.
    std::unique_ptr<ZExperimentalConstant> fresh(NewConstant());
    ValueLog freshLog(*fresh);
    fresh->SetDataSymbol(ZDataSymbol());
    fresh->SetDataSymbol(ZDataSymbol());
    EXPECT_EQ(freshLog.mLog, QStringList({"symbol"}));
}

TEST(ZExperimentalConstantTest, SaveAndOpenRoundTripValueSymbolAndFlags)
{
    ZExperimentalConstant constant(ExperimentUID(QUuid::createUuid()), true);
    constant.SetLongName("g");
    constant.SetSymbolName("g");
    constant.SetDataValue(ZDataValue(9.81));
    ZDataSymbol symbol;
    symbol.SetColor(ZColor(0xFF00FF00u));
    constant.SetDataSymbol(symbol);

    QDomDocument document;
    QDomElement element = document.createElement("DataSource");
    document.appendChild(element);
    constant.Save(element);
    EXPECT_EQ(element.attribute("IsUserDefined"), "TRUE");
    EXPECT_EQ(element.attribute("ConstantType"), "0");
    EXPECT_FALSE(element.firstChildElement("DataSymbol").isNull());

    // Starts as not user defined, so the flag found after opening must have come from the element.
    ZExperimentalConstant opened;
    EXPECT_FALSE(opened.IsUserDefined());
    opened.Open(element);
    EXPECT_EQ(opened.GetID(), constant.GetID());
    EXPECT_TRUE(opened.IsUserDefinedConstant());
    EXPECT_EQ(opened.GetSymbolName(), "g");
    ZDataValue value;
    opened.GetDataValue(value);
    EXPECT_TRUE(value.IsReal());
    // Compared exactly: the number must survive being written as text and read again without
    // losing a bit.
    EXPECT_EQ(value.GetNumber(), 9.81);
    EXPECT_TRUE(opened.IsSymbolAssigned());
    EXPECT_EQ(opened.GetDataSymbol(), symbol);

    // An element without attributes or children must open to the defaults rather than fail.
    QDomElement bare = document.createElement("DataSource");
    ZExperimentalConstant defaults;
    defaults.Open(bare);
    EXPECT_FALSE(defaults.IsUserDefined());
    EXPECT_EQ(defaults.GetConstantType(), ZData::ConfiguredSystemConstantType::None);
    EXPECT_FALSE(defaults.IsSymbolAssigned());
}

TEST(ZExperimentalConstantTest, AdapterIsOverTheConstant)
{
    ZExperimentalConstant constant(ExperimentUID(QUuid::createUuid()), false);
    // The caller owns the adapter, which goes before the constant it refers to.
    std::unique_ptr<ZConstantDataAdapter> adapter(constant.GetDataConstantAdapter());
    EXPECT_EQ(adapter->GetSource(), &constant);
}

TEST(ZUnitConverterTest, ConvertsWithinAGroupAndLeavesEverythingElseAlone)
{
    LoadUnits();
    // With no units set, a conversion leaves the number as it is.
    ZUnitConverter fresh;
    ZDataValue value(5.0);
    fresh.ConvertDataValueOut(value);
    EXPECT_EQ(value.GetNumber(), 5.0);

    ZUnitConverter converter;
    EXPECT_EQ(converter.SetInUnit(kMetre), 0);
    // Setting the first unit fills in the other one too, so the converter changes nothing until an
    // out unit is chosen.
    EXPECT_EQ(converter.mOutUnit, kMetre);
    EXPECT_EQ(converter.SetOutUnit(kCentimetre), 0);
    // Out goes from metres to centimetres, 5 x 100 = 500, and in is the way back.
    converter.ConvertDataValueOut(value);
    EXPECT_DOUBLE_EQ(value.GetNumber(), 500.0);
    converter.ConvertDataValueIn(value);
    EXPECT_DOUBLE_EQ(value.GetNumber(), 5.0);
    ZDataValue empty;
    converter.ConvertDataValueOut(empty);
    EXPECT_TRUE(empty.IsEmpty());

    ZUnitConverter mixed;
    mixed.SetInUnit(kCelsius);
    // Units of different groups are answered with 2, and the converter then passes values through
    // unchanged.
    EXPECT_EQ(mixed.SetOutUnit(kMetre), 2);
    ZDataValue temperature(20.0);
    mixed.ConvertDataValueOut(temperature);
    EXPECT_EQ(temperature.GetNumber(), 20.0);
}

} // namespace
