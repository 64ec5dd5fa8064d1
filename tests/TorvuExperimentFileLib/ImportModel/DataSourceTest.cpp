/*
 * Checks what each kind of data source writes to the repository element, from the attributes
 * shared by all of them to the extras of constants, measurements, user-entered columns and
 * calculated ones. A test fills the public fields, in some cases through a helper that mimics the
 * factories, writes the source and compares attribute names, values and child order. Measurements
 * also pass state to the sets added to them, so group and set number are checked on both levels.
 * The last test covers the step before writing, where a unit text is turned into unit codes or
 * kept as custom text.
 */
#include "ImportModelFixture.h"

#include "Enumerations/ZDataKinds.h"
#include "ImportModel/DataSet.h"
#include "ImportModel/DataSource.h"
#include "Resources/ZHWResourceInfo.h"

using namespace ImportModelTesting;
using DataSet = ImportHelper::DataMeasurement::DataSet;

namespace {

// A fixed identifier, so that the complete element can be compared as one literal text.
const ExperimentUID kSourceID(QStringLiteral("{0a0b0c0d-1111-4222-8333-444455556666}"));

// The common attributes, one per step of the data-source writer.
const QStringList kCommonAttributes = {"DataMeasSourceType", "MeasurementName", "LongName", "ShortName",
                                       "SymbolName", "BaseUnit", "DefaultUnit", "NamingConvention", "EUID",
                                       "GenericType", "Visible", "ShowUnits", "DefaultPrecision",
                                       "DefaultMinimumDisplayValue", "DefaultMaximumDisplayValue"};

class DataSourceTest : public ImportModelTest
{
protected:
    // Reads back the first child only. Tests that write the same source twice therefore rely on
    // Section giving an element without the earlier output.
    template <class Source>
    QDomElement Written(Source& source)
    {
        QDomElement repository = Section("DataRepository");
        source.WriteToDOM(repository);
        return repository.firstChildElement();
    }
    // As the converter base's factories leave a source.
    template <class Source>
    void AsMadeByFactory(Source& source, int type, const QString& name, int unit)
    {
        source.mDataSourceType = type;
        source.mName = name;
        source.mDefaultUnit = unit;
        // The base unit is the unit with its low byte cleared: 0x0301 gives 0x0300, written as
        // 768. A unit with bit 0x8000 set has no such base and gets -1.
        source.mBaseUnit = unit & 0x8000 ? -1 : unit & ~0xFF;
        source.mEUID = kSourceID;
        source.mGenericMeasurementType = 3;
        source.mVisible = true;
    }
};

TEST_F(DataSourceTest, APlainSourceWritesTheCommonAttributesOnly)
{
    ImportHelper::DataSource source;
    AsMadeByFactory(source, 100, "Mass", 0x0301);
    // The one name fills both MeasurementName and LongName, while ShortName stays empty. Precision
    // 2, the range 0 to 10, naming convention 2 and ShowUnits are not set by the helper, so they
    // pin the defaults of a new source. Unit 0x0301 appears in decimal as 769.
    EXPECT_EQ(Canonical(Written(source)),
              "<DataSource BaseUnit=\"768\" DataMeasSourceType=\"100\" DefaultMaximumDisplayValue=\"10\""
              " DefaultMinimumDisplayValue=\"0\" DefaultPrecision=\"2\" DefaultUnit=\"769\""
              " EUID=\"{0a0b0c0d-1111-4222-8333-444455556666}\" GenericType=\"3\" LongName=\"Mass\""
              " MeasurementName=\"Mass\" NamingConvention=\"2\" ShortName=\"\" ShowUnits=\"TRUE\" SymbolName=\"\""
              " Visible=\"TRUE\"/>");
}

TEST_F(DataSourceTest, TheRangeFlagChoosesTheWrittenRangeAndAccuracy)
{
    ImportHelper::DataSource source;
    // The values are minimum, maximum and accuracy in that order. With the flag still off they are
    // ignored: the writer puts out 0 and 10 and no accuracy at all.
    source.mRangeAndAccuracy = {-5.0, 25.0, 0.25};
    QDomElement element = Written(source);
    EXPECT_EQ(element.attribute("DefaultMinimumDisplayValue"), "0");
    EXPECT_EQ(element.attribute("DefaultMaximumDisplayValue"), "10");
    EXPECT_FALSE(element.hasAttribute("DefaultAccuracy"));

    // Turning the flag on swaps the stored range in and adds DefaultAccuracy; the set of other
    // attributes stays the same.
    source.mHasRangeAndAccuracy = true;
    element = Written(source);
    EXPECT_EQ(element.attribute("DefaultMinimumDisplayValue"), "-5");
    EXPECT_EQ(element.attribute("DefaultMaximumDisplayValue"), "25");
    EXPECT_EQ(element.attribute("DefaultAccuracy"), "0.25");
    EXPECT_EQ(AttributeNames(element), Sorted(kCommonAttributes + QStringList{"DefaultAccuracy"}));
}

TEST_F(DataSourceTest, ACustomUnitTextAndANumberFormatAreWrittenOnlyWhenGiven)
{
    ImportHelper::DataSource source;
    QDomElement element = Written(source);
    EXPECT_FALSE(element.hasAttribute("CustomUnitString"));
    EXPECT_FALSE(element.hasChildNodes());
    EXPECT_EQ(AttributeNames(element), Sorted(kCommonAttributes));

    // The text adds an attribute, the format flag adds a child element, and the visible flag only
    // changes the value of an attribute that is written either way.
    source.mCustomUnitString = "drops";
    source.mVisible = false;
    source.mHasNumberFormat = true;
    source.mNumberFormatter.SetFixedPrecision(3);
    element = Written(source);
    EXPECT_EQ(element.attribute("CustomUnitString"), "drops");
    EXPECT_EQ(element.attribute("Visible"), "FALSE");
    EXPECT_EQ(ChildTags(element), QStringList({"DataSourceNumberFormatter"}));
}

TEST_F(DataSourceTest, ConstantsWriteTheirValueAndAMeasurementWithoutSetsItsGroupOnly)
{
    ImportHelper::ExperimentalConstantDataSource constant;
    constant.mValue = 9.75;
    QDomElement element = Written(constant);
    EXPECT_EQ(element.attribute("Value"), "9.75");
    // Value is the single addition to the common attributes, so a constant carries neither a group
    // nor any data.
    EXPECT_EQ(AttributeNames(element), Sorted(kCommonAttributes + QStringList{"Value"}));

    ImportHelper::ImmediateCalculationDataSource immediate;
    immediate.mValue = -1.5;
    EXPECT_EQ(Written(immediate).attribute("Value"), "-1.5");

    // A new measurement falls into group 1, and without sets or a number format its element has no
    // children.
    ImportHelper::DataMeasurement measurement;
    element = Written(measurement);
    EXPECT_EQ(element.attribute("DataGroup"), "1");
    EXPECT_FALSE(element.hasChildNodes());
}

TEST_F(DataSourceTest, AMeasurementWritesItsFormatterFirstAndThenEachSetInOrder)
{
    ImportHelper::DataMeasurement measurement;
    measurement.mHasNumberFormat = true;
    for (const char* name : {"Run 1", "Run 2"}) {
        auto* set = new DataSet(DataSet::SensorData);
        set->mName = name;
        measurement.AddDataSet(set);
    }
    ASSERT_EQ(measurement.GetDataSetCount(), 2);
    EXPECT_EQ(measurement.GetDataSetAt(1)->mName, "Run 2");
    // An index just past the end or below zero yields a null pointer, so callers can probe without
    // checking the count first.
    EXPECT_EQ(measurement.GetDataSetAt(2), nullptr);
    EXPECT_EQ(measurement.GetDataSetAt(-1), nullptr);
    const QDomElement element = Written(measurement);
    // The formatter has to come before the sets, whose elements follow in the order they were
    // added. This is why the last child is Run 2.
    EXPECT_EQ(ChildTags(element), QStringList({"DataSourceNumberFormatter", "DataSet", "DataSet"}));
    EXPECT_EQ(element.lastChildElement().attribute("Name"), "Run 2");
}

TEST_F(DataSourceTest, AFactoryMadeUserEnteredMeasurementTracksRunsAsAWhole)
{
    ImportHelper::UserEnteredMeasurement measurement;
    // Looked at before the helper runs, since the helper would overwrite the type; 1001 thus comes
    // from the constructor.
    EXPECT_EQ(measurement.mDataSourceType, 1001);
    // Unit 0x8000 takes the other branch of the helper, which is where the BaseUnit of -1 expected
    // below comes from. The custom text is still empty, so no CustomUnitString joins the list of
    // names.
    AsMadeByFactory(measurement, 1001, "Colour", 0x8000);
    measurement.mUserDataType = 2;
    measurement.mDataSetsTrackRuns = true;
    QDomElement element = Written(measurement);
    EXPECT_EQ(AttributeNames(element),
              Sorted(kCommonAttributes
                     + QStringList{"DataGroup", "UserDataType2", "UserBuffStorageType", "DataSetsTrackRuns",
                                   "AutoDetectNumberFormat"}));
    EXPECT_EQ(element.attribute("DataGroup"), "1");
    EXPECT_EQ(element.attribute("UserDataType2"), "2");
    EXPECT_EQ(element.attribute("UserBuffStorageType"), "-1");
    EXPECT_EQ(element.attribute("DataSetsTrackRuns"), "TRUE");
    EXPECT_EQ(element.attribute("AutoDetectNumberFormat"), "TRUE");
    EXPECT_EQ(element.attribute("BaseUnit"), "-1");

    // The flag decides more than its own attribute: the measurement's group is 1 while its sets
    // track runs and 2 when they do not.
    measurement.mDataSetsTrackRuns = false;
    element = Written(measurement);
    EXPECT_EQ(element.attribute("DataGroup"), "2");
    EXPECT_EQ(element.attribute("DataSetsTrackRuns"), "FALSE");
}

TEST_F(DataSourceTest, IndividualRunTrackingWritesItsThreeFlagsInsteadOfTheWholeOne)
{
    ImportHelper::UserEnteredMeasurement measurement;
    measurement.mDataSetsTrackRuns = true;
    // The arguments are creation, deletion and copying of the prior set. Once they are given, the
    // three separate attributes are written and DataSetsTrackRuns disappears, even though that
    // flag was set just before.
    measurement.SetIndividualFieldsForRunTracking(true, false, true);
    const QDomElement element = Written(measurement);
    EXPECT_EQ(element.attribute("DataSetCreationFollowsRuns"), "TRUE");
    EXPECT_EQ(element.attribute("DataSetDeletionFollowsRuns"), "FALSE");
    EXPECT_EQ(element.attribute("NewDataSetCopiesPriorDataSet"), "TRUE");
    EXPECT_FALSE(element.hasAttribute("DataSetsTrackRuns"));
    EXPECT_EQ(element.attribute("DataGroup"), "1");

    // Only deletion follows runs now, and the group drops to 2. With the first call, where
    // creation was on and deletion off, it was 1, so the first argument is the one that counts.
    measurement.SetIndividualFieldsForRunTracking(false, true, false);
    EXPECT_EQ(Written(measurement).attribute("DataGroup"), "2") << "creation following runs is tracking them";
}

TEST_F(DataSourceTest, ACalculatedMeasurementWritesOnlyTheAttributesOfItsSets)
{
    ImportHelper::CalculationMeasurement measurement;
    measurement.mDataSourceType = 1007;
    auto* set = new DataSet(DataSet::GroupedData);
    set->AddDataValue(1.0, 2.0);
    measurement.AddDataSet(set);
    // The group is handed on to the sets already added, which is why the child element below shows
    // 10 as well.
    measurement.SetDataGroupType(ZData::DataParameter::DataGroup::Enum(10));
    QDomElement element = Written(measurement);
    EXPECT_EQ(element.attribute("DataGroup"), "10");
    // The set holds a pair of values, yet only its attributes element is written, not a full
    // DataSet element with storages.
    EXPECT_EQ(ChildTags(element), QStringList({"DataSetAttributes"}));
    EXPECT_EQ(element.firstChildElement().attribute("DataGroup"), "10");

    // Type 1005 overrides the group when the measurement is written: 7 comes out although 10 was
    // assigned and has not been changed since.
    measurement.mDataSourceType = 1005;
    EXPECT_EQ(Written(measurement).attribute("DataGroup"), "7") << "a model range is indexed whatever its group";
}

TEST_F(DataSourceTest, GroupTwoOrTenNumbersASingleSetOne)
{
    const struct
    {
        int group;
        int sets;
        unsigned int firstNumber;
    } cases[] = {{2, 1, 1}, {2, 2, 4}, {10, 1, 1}, {10, 2, 4}, {1, 1, 4}, {4, 1, 4}};
    for (const auto& c : cases) {
        ImportHelper::CalculationMeasurement measurement;
        for (int i = 0; i < c.sets; ++i) {
            auto* set = new DataSet(DataSet::GroupedData);
            // Numbering starts at 4 so that a change to 1 can be told from a number left alone.
            set->mDataGroupNumber = 4 + i;
            measurement.AddDataSet(set);
        }
        // Called after all sets are added, because the outcome depends on how many there are.
        measurement.SetDataGroupType(ZData::DataParameter::DataGroup::Enum(c.group));
        EXPECT_EQ(measurement.GetDataSetAt(0)->mDataGroupNumber, c.firstNumber)
            << "group " << c.group << ", " << c.sets << " sets";
        // The last set is checked too, which shows that the group reaches every set in the two-set
        // rows and not just the first.
        EXPECT_EQ(measurement.GetDataSetAt(c.sets - 1)->mDataGroup, c.group);
    }
}

TEST_F(DataSourceTest, AUnitTextIsLookedUpAsWrittenAndADegPrefixAsTheDegreeSign)
{
    const QMap<QString, UnitTypeInfo>& units = ZHWResourceInfo::Instance()->GetUnitStringToUnitTypeInfoMap();
    // The cases below depend on the table knowing the degree sign form but not degC. Otherwise
    // degC could be found directly and the prefix replacement would go untested.
    ASSERT_TRUE(units.contains(QString::fromUtf8("\u00B0C")));
    ASSERT_FALSE(units.contains("degC"));
    // The prefix is matched with its case: degC finds the same unit as the degree sign form, while
    // DegC is treated like the unknown xyz and kept as custom text with unit 0x8000. Empty text
    // also gives 0x8000 but leaves no custom text.
    const struct
    {
        QString text;
        int unit;
        int generic;
        const char* custom;
    } cases[] = {
        {"", 0x8000, 0, ""},
        {QString::fromUtf8("\u00B0C"), 0x0F00, 3, ""},
        {"degC", 0x0F00, 3, ""},
        {"degF", 0x0F01, 3, ""},
        {"DegC", 0x8000, 0, "DegC"},
        {"xyz", 0x8000, 0, "xyz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ImportHelper::DataSource source;
        // Starts from a value no case expects, so both the 3 of a found unit and the 0 of a miss
        // must have been set by the call.
        source.mGenericMeasurementType = 9;
        source.SetUnitsName(c.text);
        EXPECT_EQ(source.mDefaultUnit, c.unit);
        // The base unit equals the full unit here, low byte included: degF gives 0x0F01 for both,
        // where the factory helper above would have produced 0x0F00.
        EXPECT_EQ(source.mBaseUnit, c.unit);
        EXPECT_EQ(source.mGenericMeasurementType, c.generic);
        EXPECT_EQ(source.mCustomUnitString, c.custom);
        const QDomElement element = Written(source);
        // The first character tells whether custom text is expected; for an empty text it is the
        // terminating zero, and the attribute must then be absent.
        EXPECT_EQ(element.hasAttribute("CustomUnitString"), *c.custom != 0);
    }
    UnitTypeInfo info{77, 78};
    EXPECT_FALSE(ImportHelper::ImportedUnitNameFound("DegC", info));
    EXPECT_EQ(info.unitType, 77) << "a miss leaves the info alone";
}

} // namespace
