// The element-driven export: grouping of elements into bundles, their independent columns, headers and context rows.

#include "ExportFixture.h"

#include "Adapters/ZQuickCalcAdapter.h"
#include "Strings/QStringHelper.h"

#include <gtest/gtest.h>

namespace {

using Element = ZDataExportElement;

} // namespace

// Adds a force sensor that samples twice as often as the temperature sensor, and helpers that give
// the expected headings. The elements under test pick a measurement and a run by their IDs.
class ExportElementsTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // Only the temperature sensor is added, not the GPS, so the GPS pointers of the base
        // fixture stay null.
        mTemperature = AddTemperature();
        OstranaTest::FakeSensor* sensor = mHardware->AddSensor(NewHardwareID(), "Force");
        sensor->mSamplePeriod = 0.25;
        mForceHardware = Announce(sensor, "Force value", "1", 7);
        mForceHardware->mRegularInterval = 0.25;
        mForce = SourceOf(mForceHardware);
        ASSERT_NE(mForce, nullptr);
        // Run 1: temperature every 0.5 s (6 samples), force every 0.25 s (3 samples); run 2: 3 temperatures.
        Start(ZData::RecordingMode::Continuous, ZData::MaxTimeValue, 1);
        mTemperature.mHardware->SendSeries(0.0, 0.5, 6);
        // Force is denser but shorter: it ends at 0.5 s, while the temperatures of run 1 reach 2.5
        // s. Run 2 has no force at all.
        mForceHardware->SendSeries(0.0, 0.25, 3);
        mRepository->StopCollectingRunData();
        Start(ZData::RecordingMode::Continuous, ZData::MaxTimeValue, 2);
        mTemperature.mHardware->SendSeries(0.0, 0.5, 3);
        mRepository->StopCollectingRunData();
    }
    // Elements refer to a run by its unique ID, so the run number is translated here.
    ExperimentUID Run(unsigned int number) const { return Parameters()->GetUniqueRunGroupID(number); }
    // Writes one heading row into a list in memory and returns its cells. The bundles must have
    // been generated from the same elements. No output gives an empty list, so check the size
    // before indexing.
    QStringList Header(ZDataExport& exporter, const ZDataExportElements& elements, ZDataExport::BundleList& bundles,
                       ZDataExport::WriteNameType type = ZDataExport::MeasurementName)
    {
        ListStream list;
        exporter.ExportSpecialRow(type, ZDataExport::TabText, elements, list, "\t", bundles.size(), bundles,
                                  QString(), true);
        return list.Rows().isEmpty() ? QStringList() : QStringList(list.Rows()[0]);
    }
    // The expected time heading is built from the master time measurement, so the tests do not
    // depend on its wording or unit.
    QString TimeName() const
    {
        ZData::IDataMeasurement* time = mRepository->GetMasterTimeMeasurement();
        return QStringHelper::BuildMeasurementUnitName(time->GetLongName(), time->GetDefaultUnitString(), false,
                                                       false);
    }

    OstranaTest::FakeMeasurement* mForceHardware = nullptr;
    ZSensorMeasurement* mForce = nullptr;
};

TEST_F(ExportElementsTest, AnIntervalChangeStartsABundleWithItsOwnTimeColumn)
{
    // The split flag is what separates the two elements: their intervals are 0.5 s and 0.25 s.
    const quint32 flags = Element::ExportColumn | Element::IndependentColumn | Element::SplitOnIntervalChange;
    ZDataExportElements elements;
    elements.Append(Element(mTemperature.mMeasurement->GetID(), Run(1), flags));
    elements.Append(Element(mForce->GetID(), Run(1), flags));
    ZDataExport exporter;
    QList<int> starts;
    QList<ExperimentUID> independent;
    EXPECT_EQ(exporter.PreprocessExportElements(elements, starts, independent), 2);
    // Each entry is the index of the element that opens a bundle, so two elements in two bundles
    // give 0 and 1.
    EXPECT_EQ(starts, QList<int>({0, 1}));
    ZDataExport::BundleList bundles;
    ASSERT_EQ(exporter.GenerateBundles(elements, ZData::ZAlignmentMode::Time_Interleaved, bundles), 2);
    // Each bundle holds its time column as input 0 and its one data column as input 1.
    EXPECT_EQ(bundles[0]->GetNumberOfInputs(), 2u);
    EXPECT_EQ(bundles[1]->GetNumberOfInputs(), 2u);
    // The arguments are bundle and input. A data column's code is the plain element index; a time
    // column's is the index of an element in its bundle combined with kIndependentCode, so bundle
    // 1 gives kIndependentCode | 1 and then 1.
    EXPECT_EQ(exporter.ElementCode(0, 0), int(ZDataExport::kIndependentCode));
    EXPECT_EQ(exporter.ElementCode(1, 0), int(ZDataExport::kIndependentCode | 1));
    EXPECT_EQ(exporter.ElementCode(1, 1), 1);
    exporter.AlignAllBundles(bundles, ZDataExport::kNoRowLimit, false);
    EXPECT_EQ(Header(exporter, elements, bundles),
              QStringList({TimeName(), "Temperature value", TimeName(), "Force value"}));
    exporter.ReleaseBundleList(bundles, bundles.size());
    // Releasing must hand every bundle back to the repository, so none may still be held.
    EXPECT_EQ(mRepository->GetNumberOfHeldBundles(), 0);
}

TEST_F(ExportElementsTest, WithoutTheSplitOneBundleTakesTheLongerDataSetsTime)
{
    const quint32 flags = Element::ExportColumn | Element::IndependentColumn;
    ZDataExportElements elements;
    // The shorter run, with 3 samples, is put first on purpose: taking the first element's times
    // would give the wrong answer, and the 6 samples of run 1 have to win.
    elements.Append(Element(mTemperature.mMeasurement->GetID(), Run(2), flags));
    elements.Append(Element(mTemperature.mMeasurement->GetID(), Run(1), flags));
    ZDataExport exporter;
    QList<int> starts;
    QList<ExperimentUID> independent;
    EXPECT_EQ(exporter.PreprocessExportElements(elements, starts, independent), 1);
    EXPECT_EQ(independent, QList<ExperimentUID>({Run(1)}));
    ZDataExport::BundleList bundles;
    ASSERT_EQ(exporter.GenerateBundles(elements, ZData::ZAlignmentMode::Time_Interleaved, bundles), 1);
    // One shared time column and two data columns.
    ASSERT_EQ(bundles[0]->GetNumberOfInputs(), 3u);
    exporter.AlignAllBundles(bundles, ZDataExport::kNoRowLimit, false);
    EXPECT_EQ(bundles[0]->GetDataSizeForInput(0), 6u);
    // The data columns get three decimals.
    ZStringValue text;
    // Input 0 is the time, so input 2 is the second element, the temperature of run 1, and the row
    // is its second sample.
    bundles[0]->GetDataFromInput(2, 1, text);
    EXPECT_EQ(text.GetText(), "1.000");
    exporter.ReleaseBundleList(bundles, bundles.size());
}

TEST_F(ExportElementsTest, LabelsShortNamesAndQuickCalculationsNameTheColumns)
{
    ZDataExportElements elements;
    // Only the first element asks for an independent column, so the five elements make six columns
    // with a single time column in front.
    const quint32 column = Element::ExportColumn | Element::IndependentColumn;
    elements.Append(Element(mTemperature.mMeasurement->GetID(), Run(1), column | Element::UseLabel, "Warmth"));
    elements.Append(Element(mForce->GetID(), Run(1), Element::ExportColumn | Element::QuickCalcNaturalLog));
    elements.Append(Element(mForce->GetID(), Run(1), Element::ExportColumn | Element::QuickCalcInverse));
    elements.Append(Element(mForce->GetID(), Run(1), Element::ExportColumn | Element::UseShortName));
    elements.Append(Element(mForce->GetID(), Run(1), Element::ExportColumn | Element::LabelOnlyInCombinedHeader,
                            "Only"));
    ZDataExport exporter;
    ZDataExport::BundleList bundles;
    // Force has another interval, but no element carries the split flag, so all stay in one
    // bundle.
    ASSERT_EQ(exporter.GenerateBundles(elements, ZData::ZAlignmentMode::Time_Interleaved, bundles), 1);
    const QString unit = mTemperature.mMeasurement->GetDefaultUnitString();
    const QString force = mForce->GetLongName();
    const QString forceUnit = mForce->GetDefaultUnitString();
    const QStringList header = Header(exporter, elements, bundles);
    ASSERT_EQ(header.size(), 6);
    EXPECT_EQ(header[0], TimeName());
    EXPECT_EQ(header[1], QStringHelper::BuildMeasurementUnitName("Warmth", unit, false, false));
    // The logarithm's heading has no unit. The inverse below applies its format to the name and to
    // the unit, unless the unit is empty.
    EXPECT_EQ(header[2], ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::Enum(7), force, false));
    EXPECT_EQ(header[3], QStringHelper::BuildMeasurementUnitName(
                             ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::Enum(4), force, false),
                             forceUnit.isEmpty() ? forceUnit
                                                 : ZQuickCalcAdapter::FormatQuickCalcName(
                                                       ZData::QuickCalcType::Enum(4), forceUnit, true),
                             false, false));
    // This is the fifth element: its label counts only in the combined heading, so the plain
    // heading is still the measurement's own name.
    EXPECT_EQ(header[4], QStringHelper::BuildMeasurementUnitName(mForce->GetShortName(), forceUnit, false, false));
    const QStringList combined = Header(exporter, elements, bundles, ZDataExport::MeasurementAndDataSetName);
    ASSERT_EQ(combined.size(), 6);
    EXPECT_EQ(combined[0], TimeName());
    const QString run = mTemperature.mMeasurement->GetDataInfo(Run(1))->GetName();
    // The combined heading adds the run's name after a space. The time column gets no run name,
    // and the label "Only" replaces the whole heading, run name included.
    EXPECT_EQ(combined[1], QStringHelper::BuildMeasurementUnitName("Warmth", unit, false, false) + " " + run);
    EXPECT_EQ(combined[5], "Only");
    exporter.ReleaseBundleList(bundles, bundles.size());
    // Without a measurement the name falls back to a fixed word.
    EXPECT_EQ(exporter.DetermineMeasurementAndUnitName(nullptr, Element(), false), "Unknown");
}

TEST_F(ExportElementsTest, ContextRowsLineUpUnderTheHeaders)
{
    ZDataExportContextData context;
    context.mColumnHeaders = {"Mass", "Length"};
    // Entry 0 of the labels and of each column belongs to the heading row and stays empty, so
    // "Trial A" and its values are at index 1.
    context.mRowLabels = {QString(), "Trial A", "Trial B"};
    context.mColumns = {{QString(), "1.5", "2.5"}, {QString(), "10", "20"}};
    ZDataExport exporter;
    ListStream list;
    for (int row = 0; row < 3; ++row)
        exporter.ExportContextDataLine(list, "\t", row, context, ZDataExportElements());
    // Three lines give four rows, because the line break after the last one opens another, empty
    // row.
    ASSERT_EQ(list.Rows().size(), 4);
    // Two context columns make five cells: an empty one in front, the row label, the two values
    // and an empty one at the end. Headings and values line up only if every row keeps this shape.
    EXPECT_EQ(list.Rows()[0], QList<QString>({"", "", "Mass", "Length", ""}));
    EXPECT_EQ(list.Rows()[1], QList<QString>({"", "Trial A", "1.5", "10", ""}));
    EXPECT_EQ(list.Rows()[2], QList<QString>({"", "Trial B", "2.5", "20", ""}));
}
