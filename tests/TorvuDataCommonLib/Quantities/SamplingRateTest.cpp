/*
 * Checks quantities that pair a value with a unit: sampling rates, durations and their common
 * base. A sampling rate may be held as a period or as a frequency, so conversion, comparison and
 * formatting have to take the reciprocal when they cross between the two. Conversions work in
 * place and report success, and a refused one leaves the object as it was. The formatting test
 * depends on global settings, which it installs first and takes back at the end.
 */
#include "Quantities/SamplingRate.h"
#include "Quantities/ZDuration.h"
#include "Units/IUnitResources.h"
#include "Units/ZUnitManager.h"
#include "Units/ZUnitTypeString.h"

#include "FormatterDefaults.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cmath>

using ZData::UnitType;
using U = UnitType::Enum;

namespace {

class NamedUnits : public IUnitResources
{
public:
    QDomDocument GetDatasheetsDocument() const override { return QDomDocument(); }
    QString GetLocalizedUnitName(U unit) const override { return QStringLiteral("<%1>").arg(GetUnitTypeString(unit)); }
    bool GetUnitFormatTypesFromSensorMeasurement(int, int, U&, U&) const override { return false; }
};

} // namespace

TEST(SamplingRateTest, ConversionsOfTheTable)
{
    // Crossing between period and frequency takes the reciprocal, as in 1 / 0.001 = 1000, while
    // conversion within one kind only scales, as in 7200 / 3600 = 2.
    const struct { double x; int from; int to; double expected; } cases[] = {
        {0.001, 256, 7936, 1000}, {100, 7936, 256, 0.01}, {2, 257, 7936, 500},
        {500, 258, 7936, 2000},   {1000, 7936, 258, 1000}, {2, 261, 256, 172800},
        {3, 7938, 7936, 3e6},     {7200, 256, 260, 2},     {48, 260, 261, 2}};
    for (const auto& c : cases) {
        SamplingRate r(c.x, U(c.from));
        EXPECT_TRUE(r.ConvertTo(U(c.to))) << c.from << "->" << c.to;
        // The tolerance is relative because the expected values run from 0.01 to 3e6.
        EXPECT_NEAR(r.GetValue(), c.expected, std::fabs(c.expected) * 1e-12);
        EXPECT_EQ(int(r.GetUnit()), c.to);
    }
    SamplingRate minutes(90.0, UnitType::Minutes);
    // Not every pair of time units is supported. Minutes to days is refused, and the checks below
    // confirm that unit and value survive the refusal.
    EXPECT_FALSE(minutes.CanConvertTo(UnitType::Days));
    EXPECT_FALSE(minutes.ConvertTo(UnitType::Days));
    EXPECT_EQ(minutes.GetUnit(), UnitType::Minutes);
    EXPECT_EQ(minutes.GetValue(), 90.0);
    SamplingRate kHz(1.0, UnitType::KiloHertz);
    EXPECT_FALSE(kHz.ConvertTo(UnitType::Milliseconds));

    SamplingRate same(5.0, UnitType::Hertz);
    // Converting to the unit already held returns early and keeps all state bits.
    same.SetState(0x401u);
    EXPECT_TRUE(same.ConvertTo(UnitType::Hertz));
    EXPECT_EQ(same.GetState(), 0x401u);
    SamplingRate attr(ZDataValue(0x400u, 2.0), UnitType::Seconds);
    attr.SetValidFlag(false);
    EXPECT_TRUE(attr.ConvertTo(UnitType::Hertz));
    // A real conversion builds a new value with state 1, so the extra 0x400 bit is lost and the
    // cleared valid flag comes back set.
    EXPECT_EQ(attr.GetState(), 1u);
    EXPECT_TRUE(attr.IsValid());
}

// An empty rate takes on the new unit but is not inverted, so no infinity can arise from dividing
// by zero, and it still counts as empty.
TEST(SamplingRateTest, EmptyRateStaysEmpty)
{
    SamplingRate empty(ZDataValue(), UnitType::Seconds);
    EXPECT_TRUE(empty.ConvertTo(UnitType::Hertz));
    EXPECT_EQ(empty.GetUnit(), UnitType::Hertz);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(std::isinf(empty.GetValue()));
}

TEST(SamplingRateTest, DurationsHaveNoSameUnitShortcut)
{
    // Unlike a sampling rate, a duration goes through its conversion table even for equal units.
    // Milliseconds to milliseconds is therefore refused, while seconds to seconds succeeds.
    ZDuration ms(5.0, UnitType::Milliseconds);
    EXPECT_FALSE(ms.ConvertTo(UnitType::Milliseconds));
    EXPECT_EQ(ms.GetValue(), 5.0);
    ZDuration s(5.0, UnitType::Seconds);
    EXPECT_TRUE(s.ConvertTo(UnitType::Seconds));
    EXPECT_TRUE(s.ConvertTo(UnitType::Minutes));
    EXPECT_NEAR(s.GetValue(), 5.0 / 60, 1e-15);
    ZDuration h(2.0, UnitType::Hours);
    EXPECT_FALSE(h.ConvertTo(UnitType::Days));
    // The refused conversion to days left 2 hours in place, hence 2 * 3600 = 7200.
    EXPECT_TRUE(h.ConvertTo(UnitType::Seconds));
    EXPECT_EQ(h.GetValue(), 7200.0);
    EXPECT_EQ(ZDuration::Longest.GetValue(), 1.7976931348623157e308);
    EXPECT_EQ(int(ZDuration::Null.GetUnit()), -1);
}

TEST(SamplingRateTest, EqualityAndOrdering)
{
    EXPECT_TRUE(SamplingRate(10.0, UnitType::Hertz) == SamplingRate(0.1, UnitType::Seconds));
    // A relative difference of one in a million is already unequal, while the rounding in 1 / 10
    // is not.
    EXPECT_FALSE(SamplingRate(10.0, UnitType::Hertz) == SamplingRate(0.1000001, UnitType::Seconds));
    // Slower means a longer period: 1 s against the 0.1 s of 10 Hz. A NaN on the left makes the
    // comparison false.
    EXPECT_TRUE(SamplingRate(1.0, UnitType::Seconds).IsSlowerThanOrEqualTo(SamplingRate(10.0, UnitType::Hertz)));
    EXPECT_FALSE(SamplingRate(10.0, UnitType::Hertz).IsSlowerThanOrEqualTo(SamplingRate(1.0, UnitType::Seconds)));
    EXPECT_FALSE(SamplingRate(std::nan(""), UnitType::Seconds)
                     .IsSlowerThanOrEqualTo(SamplingRate(1.0, UnitType::Seconds)));
    EXPECT_EQ(SamplingRate::Fastest.GetUnit(), UnitType::Hertz);
    EXPECT_EQ(SamplingRate::Slowest.GetValue(), 1.7976931348623157e308);
    EXPECT_TRUE(SamplingRate::Slowest.IsSlowerThanOrEqualTo(SamplingRate(1.0, UnitType::Seconds)));
}

// The argument is a period in seconds. Limits differ at the edges: 60 s still counts as seconds,
// but 3600 s is already hours and 86400 s days. NaN falls back to seconds.
TEST(SamplingRateTest, BestUnit)
{
    EXPECT_EQ(SamplingRate::DetermineBestUnit(1.0), UnitType::Hertz);
    EXPECT_EQ(SamplingRate::DetermineBestUnit(0.001), UnitType::KiloHertz);
    EXPECT_EQ(SamplingRate::DetermineBestUnit(60.0), UnitType::Seconds);
    EXPECT_EQ(SamplingRate::DetermineBestUnit(61.0), UnitType::Minutes);
    EXPECT_EQ(SamplingRate::DetermineBestUnit(3600.0), UnitType::Hours);
    EXPECT_EQ(SamplingRate::DetermineBestUnit(86400.0), UnitType::Days);
    EXPECT_EQ(SamplingRate::DetermineBestUnit(1e-9), UnitType::GigaHertz);
    EXPECT_EQ(SamplingRate::DetermineBestUnit(std::nan("")), UnitType::Seconds);
}

TEST(SamplingRateTest, TextForms)
{
    EXPECT_EQ(SamplingRate(0.001, UnitType::Seconds).ToString(), "0.001000 Seconds");
    EXPECT_EQ(SamplingRate(0.001, UnitType::Seconds).ToString(UnitType::Hertz), "1000.000000 Hertz");
    // If the requested unit cannot be reached, the text falls back to the rate's own unit.
    EXPECT_EQ(SamplingRate(1.0, UnitType::Minutes).ToString(UnitType::Days), "1.000000 Minutes");
    // The qualified call selects the base version, which writes the label Units and full
    // precision; the derived one writes UnitType and six digits.
    EXPECT_EQ(SamplingRate(0.5, UnitType::Hertz).ZPhysicalQuantity::ToDebugString(), "{Value: 0.5, Units: 7936}");
    EXPECT_EQ(SamplingRate(1.0 / 3, UnitType::Hertz).ToDebugString(), "{Value: 0.333333, UnitType: 7936}");
    EXPECT_EQ(ZPhysicalQuantity(1.0 / 3, UnitType::Hertz).ToDebugString(),
              "{Value: 0.3333333333333333, Units: 7936}");
}

TEST(SamplingRateTest, FormatSamplingRate)
{
    OstranaTest::InstallFormatterDefaults();
    NamedUnits names;
    ZUnitManager::SetUnitResources(&names);
    // The unit is chosen from the period, whichever way the rate is stored: 0.0005 s is 2000 Hz
    // and prints as 2 kilohertz, and 0.05 Hz is a period of 20 s.
    const struct { double x; int unit; const char* text; } cases[] = {
        {0.02, 256, "50 <Hertz>"},     {0.0005, 256, "2 <KiloHertz>"}, {1, 256, "1 <Hertz>"},
        {30, 256, "30 <Seconds>"},     {120, 256, "2 <Minutes>"},       {7200, 256, "2 <Hours>"},
        {172800, 256, "2 <Days>"},     {50, 7936, "50 <Hertz>"},        {0.05, 7936, "20 <Seconds>"},
        {1.0 / 120, 7936, "2 <Minutes>"}};
    for (const auto& c : cases)
        EXPECT_EQ(SamplingRate(c.x, U(c.unit)).FormatSamplingRate(FixedDecimals, 0), c.text) << c.x;
    // A non-empty symbol replaces the name supplied by the unit resources.
    SamplingRate::sHourSymbol = QStringLiteral("h");
    EXPECT_EQ(SamplingRate(7200.0, UnitType::Seconds).FormatSamplingRate(FixedDecimals, 1), "2.0 h");
    // Both settings are static and outlive the test. The resources must be detached before names
    // goes out of scope, and EXPECT checks, unlike ASSERT, let a failing test still reach this
    // point.
    SamplingRate::sHourSymbol.clear();
    ZUnitManager::SetUnitResources(nullptr);
}

TEST(PhysicalQuantityTest, XmlFormAndValidity)
{
    QDomDocument doc;
    QDomElement el = doc.createElement("Q");
    ZPhysicalQuantity q(2.5, UnitType::None);
    q.Save(el);
    EXPECT_EQ(el.attribute("Units"), "-1");
    EXPECT_EQ(el.attribute("Value"), "2.5");
    ZPhysicalQuantity back;
    EXPECT_EQ(back.GetUnit(), UnitType::Unitless);
    // Cleared beforehand to show that Open restores only the unit and the value.
    back.SetValidFlag(false);
    back.Open(el);
    EXPECT_EQ(back.GetUnit(), UnitType::None);
    EXPECT_EQ(back.GetValue(), 2.5);
    EXPECT_FALSE(back.IsValid()); // the flag is left as it was
    EXPECT_TRUE(ZPhysicalQuantity(3, UnitType::Seconds).IsValid());
    EXPECT_FALSE(ZPhysicalQuantity().IsValid());

    // An unlisted number yields a marker text, whereas -1 is a proper unit named None and distinct
    // from the default Unitless.
    EXPECT_EQ(GetUnitTypeString(U(1285)), "***Bad value***");
    EXPECT_EQ(GetUnitTypeString(U(2313)), "nmps");
    EXPECT_EQ(GetUnitTypeString(U(-1)), "None");
}
