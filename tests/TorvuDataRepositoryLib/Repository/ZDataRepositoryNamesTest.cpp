/*
 * Checks when sensors have to add their channel to a shown name or symbol, and that a source can
 * be renamed while no repository runs. The repository here is a local object that is not started:
 * its list is filled by hand and the tests call its deciding methods themselves. These methods
 * return nothing to check; they call the show setters of the sensors, where QualifiedSensor keeps
 * the last value for the test to read.
 */
#include "../Sources/TestDataSource.h"

#include "Repository/ZDataRepository.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A sensor measurement that records whether it shows its qualifiers.
class QualifiedSensor : public TestDataSource
{
public:
    QualifiedSensor(const QString& name, const QString& qualifier, const QString& symbol)
        : TestDataSource(ZData::DataSourceType::SensorMeasurement), mQualifier(qualifier)
    {
        // Written straight to the fields, so building a sensor does not pass through the renaming
        // setters.
        mLongName = name;
        mSymbolName = symbol;
    }
    QString GetDataSourceNameQualifier() const override { return mQualifier; }
    void SetShowDataSourceNameQualifier(bool show) override { mShowsQualifier = show; }
    void SetShowSymbolQualifierName(bool show) override { mShowsSymbolQualifier = show; }

    QString mQualifier;
    bool mShowsQualifier = false;
    bool mShowsSymbolQualifier = false;
};

// A repository listing the sources a test gives it; it does not own them.
class ListedRepository : public ZDataRepository
{
public:
    void List(ZDataSource* source) { mDataSources.append(source); }
};

TEST(ZDataRepositoryNamesTest, SensorsShowTheirChannelWhileAnotherSourceCarriesTheirName)
{
    ListedRepository repository;
    QualifiedSensor first("Position", "CH 1", "x");
    QualifiedSensor second("Position", "CH 2", "x");
    TestDataSource calculation(ZData::DataSourceType::CalculationMeasurement);
    repository.List(&first);
    repository.List(&second);
    repository.List(&calculation);

    // The decision rests on the old and new name passed in; the calculation itself is not renamed
    // here. Its new name "Position" is already held by both sensors, so both must show their
    // channel.
    repository.DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceNameChange(&calculation, "", "Position");
    EXPECT_TRUE(first.mShowsQualifier);
    EXPECT_TRUE(second.mShowsQualifier);
    // Two holders remain: they keep it.
    repository.DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceNameChange(&calculation, "Position", "Speed");
    EXPECT_TRUE(first.mShowsQualifier);
    // A deleted source no longer counts as a holder. That leaves first alone with "Position", and
    // the same rename now clears its flag.
    second.SetDeleted(true);
    repository.DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceNameChange(&calculation, "Position", "Speed");
    EXPECT_FALSE(first.mShowsQualifier);

    // A sensor's own rename changes nothing here.
    first.mShowsQualifier = true;
    repository.DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceNameChange(&second, "Position", "Speed");
    EXPECT_TRUE(first.mShowsQualifier);
}

TEST(ZDataRepositoryNamesTest, SymbolsShowTheChannelWhenAnotherChannelHasTheSameSymbol)
{
    ListedRepository repository;
    // The long names differ, so only the shared symbol "x" can cause the result; "F" has one
    // holder and stays plain.
    QualifiedSensor first("Position", "CH 1", "x");
    QualifiedSensor second("Distance", "CH 2", "x");
    QualifiedSensor third("Force", "CH 3", "F");
    repository.List(&first);
    repository.List(&second);
    repository.List(&third);
    repository.DetermineWhichMeasurementsNeedToShowSymbolChannelID();
    EXPECT_TRUE(first.mShowsSymbolQualifier);
    EXPECT_TRUE(second.mShowsSymbolQualifier);
    EXPECT_FALSE(third.mShowsSymbolQualifier);
}

TEST(ZDataRepositoryNamesTest, SourcesSkipTheRepositoryBeforeItStarts)
{
    // A repository left running by another test would make the renames below pass through it, and
    // the test would prove nothing.
    ASSERT_EQ(ZDataRepository::Instance(), nullptr);
    TestDataSource source;
    source.SetLongName("Position");
    source.SetSymbolName("x");
    EXPECT_EQ(source.GetLongName(), "Position");
    EXPECT_EQ(source.GetSymbolName(), "x");
}

} // namespace
