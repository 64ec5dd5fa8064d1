/*
 * Pins down how a data set writes itself to the experiment DOM and how its independent and
 * dependent storages behave as values are added. The usual path is to build a set of one kind,
 * fill its public fields or add values, let it write itself under a measurement element, and
 * compare the attributes as text. Other tests question the set directly, about regular spacing,
 * conversion to interval storage, or its symbol. Two pieces of state live outside the sets and are
 * shared through static calls: the module's hard-reset flag and the symbol sequence. A test that
 * changes the flag has to put it back.
 */
#include "ImportModelFixture.h"

#include "ImportModel/DataSet.h"
#include "Storage/IDataStorage.h"
#include "System/ZModuleInstance.h"

#include <QFileInfo>

#include <memory>
#include <vector>

using namespace ImportModelTesting;
using ImportHelper::DataMeasurement;
using DataSet = ImportHelper::DataMeasurement::DataSet;

namespace {

class DataSetTest : public ImportModelTest
{
protected:
    // Returns the first element the set wrote below the measurement, so anything written beside it
    // goes unseen here.
    QDomElement Written(DataSet& set)
    {
        QDomElement measurement = Section("DataSource");
        set.WriteToDOM(measurement);
        return measurement.firstChildElement();
    }
    // Walks from the set through its single segment to the storage named by side. If a step is
    // missing, Qt returns a null element whose attributes read as empty text, so a missing storage
    // fails the comparison and does not crash.
    static QDomElement Storage(const QDomElement& set, const char* side)
    {
        return set.firstChildElement("DataSegmentElement").firstChildElement(side);
    }
};

// One row of the table below: the kind and flag go in, and the remaining fields are the exact
// attribute texts expected back, numbers included.
struct GroupCase
{
    DataSet::DataKind kind;
    bool runGroup;
    const char* dataGroup;
    const char* indVarType;
    const char* readOnly;
    const char* dependentStorage;
    const char* independentStorage;
};

// Each kind appears twice, without and with the run group flag. The flag changes the written group
// to 1 and leaves the other columns alone: a user-entered set goes from group 2 to 1 but keeps
// variable type 2, stays writable and keeps storages 7 and 4.
TEST_F(DataSetTest, TheKindAndTheRunGroupFlagDecideTheWrittenGroupVariableTypeAndReadOnlyFlag)
{
    const GroupCase cases[] = {
        {DataSet::SensorData, false, "1", "1", "TRUE", "0", "0"},
        {DataSet::SensorData, true, "1", "1", "TRUE", "0", "0"},
        {DataSet::UserEnteredData, false, "2", "2", "FALSE", "7", "4"},
        {DataSet::UserEnteredData, true, "1", "2", "FALSE", "7", "4"},
        {DataSet::GroupedData, false, "5", "1", "FALSE", "0", "0"},
        {DataSet::GroupedData, true, "1", "1", "FALSE", "0", "0"},
        {DataSet::NaturalIndependentData, false, "7", "2", "FALSE", "0", "4"},
        {DataSet::NaturalIndependentData, true, "1", "2", "FALSE", "0", "4"},
        // No converter makes kind 4; it is written as kind 3 is, in the model group.
        {DataSet::ModelData, false, "3", "2", "FALSE", "0", "4"},
        {DataSet::ModelData, true, "1", "2", "FALSE", "0", "4"},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " run group " << c.runGroup);
        DataSet set(c.kind);
        set.mRunGroup = c.runGroup;
        // Given to every row, though only the grouped kind without the run group flag writes it.
        // The other kinds write a group of their own, so a 5 turning up in their rows would mean
        // the field had leaked through.
        set.mDataGroup = 5;
        const QDomElement element = Written(set);
        EXPECT_EQ(element.attribute("DataGroup"), c.dataGroup);
        EXPECT_EQ(element.attribute("DataSetIndVarType"), c.indVarType);
        EXPECT_EQ(element.attribute("DataSetReadOnly"), c.readOnly);
        EXPECT_EQ(Storage(element, "DependentStorageElement").attribute("StorageType"), c.dependentStorage);
        EXPECT_EQ(Storage(element, "IndependentStorageElement").attribute("StorageType"), c.independentStorage);
    }
}

TEST_F(DataSetTest, ADataSetElementHoldsSixAttributesTheSymbolAndOneSegmentWithBothStorages)
{
    DataSet set(DataSet::SensorData);
    set.mName = "Run 3";
    set.mDataSetID = ExperimentUID(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));
    set.mDataGroupNumber = 3;
    // The letter B stands for shape 1, which is the text expected in the DataSymbol element
    // further down.
    set.SetDataSetShape(ZColor(0xFF102030u), 'B');
    const QDomElement element = Written(set);
    EXPECT_EQ(element.tagName(), "DataSet");
    // The whole list of names is compared, so an attribute added to the writer fails this test
    // just as a dropped one does.
    EXPECT_EQ(AttributeNames(element), Sorted({"Name", "DataSetIndVarType", "DataSetID", "DataGroupNumber",
                                               "DataGroup", "DataSetReadOnly"}));
    EXPECT_EQ(element.attribute("Name"), "Run 3");
    EXPECT_EQ(element.attribute("DataSetID"), "{11111111-2222-4333-8444-555555555555}");
    EXPECT_EQ(element.attribute("DataGroupNumber"), "3");
    // Order counts here: the symbol comes before the segment, and inside the segment the dependent
    // storage comes before the independent one.
    EXPECT_EQ(ChildTags(element), QStringList({"DataSymbol", "DataSegmentElement"}));
    EXPECT_EQ(element.firstChildElement("DataSymbol").attribute("Shape"), "1");
    EXPECT_EQ(ChildTags(element.firstChildElement("DataSegmentElement")),
              QStringList({"DependentStorageElement", "IndependentStorageElement"}));
}

TEST_F(DataSetTest, APeriodicSensorSetWritesIntervalStorageBesideANumericBuffer)
{
    // The second constructor argument is the interval. It makes the independent side an interval
    // storage, which keeps a start, a step and a count in place of the single x values.
    DataSet set(DataSet::SensorData, 0.5);
    set.AddDataValue(2.0, 10.0);
    set.AddDataValue(99.0, 11.0);
    set.AddDataValue(99.0, 12.0);
    const QDomElement element = Written(set);
    const QDomElement independent = Storage(element, "IndependentStorageElement");
    EXPECT_EQ(independent.attribute("StorageType"), "1");
    EXPECT_EQ(independent.attribute("CacheDataCount"), "3");
    EXPECT_EQ(independent.attribute("IntervalCacheStartValue"), "2");
    EXPECT_EQ(independent.attribute("IntervalCacheInterval"), "0.5");
    EXPECT_EQ(Storage(element, "DependentStorageElement").attribute("StorageType"), "0");
    double x = 0, y = 0;
    // The x value is computed as start plus index times interval, 2 + 2 * 0.5 = 3, so the 99.0
    // passed with that row has no effect. The y value comes from the numeric buffer as it was
    // added.
    set.GetDataValueAtIndex(2, x, y);
    EXPECT_DOUBLE_EQ(x, 3.0) << "the first value is the start, the rest only count";
    EXPECT_DOUBLE_EQ(y, 12.0);
}

TEST_F(DataSetTest, AUserEnteredSetWritesIndexStorageOverItsBufferAndTextStorage)
{
    DataSet set(DataSet::UserEnteredData);
    // One row holds text and the next a number. Both go through the same dependent storage of type
    // 7, and each counts as one row.
    set.AddDataValue(0, QStringLiteral("red"));
    set.AddDataValue(1, 2.5);
    const QDomElement element = Written(set);
    const QDomElement independent = Storage(element, "IndependentStorageElement");
    // Although its type is 4, the independent element still carries the size and file name of a
    // buffer, so both have to stay in step with the rows added.
    EXPECT_EQ(independent.attribute("StorageType"), "4");
    EXPECT_EQ(independent.attribute("DataCacheDataSize"), "2") << "the index storage takes its rows from here";
    EXPECT_TRUE(independent.hasAttribute("FileName"));
    EXPECT_EQ(Storage(element, "DependentStorageElement").attribute("StorageType"), "7");
    EXPECT_EQ(set.GetDataValueCount(), 2);
}

TEST_F(DataSetTest, FivePairsFillBothBuffersAndTheirFilesOutliveTheSet)
{
    auto set = std::make_unique<DataSet>(DataSet::SensorData);
    // The floats are read as x, y, x, y. Eleven of them make five whole pairs, the last being 4
    // and 16, and the closing 5 has no partner.
    float values[] = {0.f, 1.f, 1.f, 2.f, 2.f, 4.f, 3.f, 8.f, 4.f, 16.f, 5.f};
    set->AddDataValues(values, 11);
    EXPECT_EQ(set->GetDataValueCount(), 5) << "the unpaired last float is not read";
    // A count of zero or below adds no rows, so the total stays at five.
    set->AddDataValues(values, 0);
    set->AddDataValues(values, -3);
    EXPECT_EQ(set->GetDataValueCount(), 5);
    double x = 0, y = 0;
    set->GetDataValueAtIndex(4, x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(4.0, 16.0));

    const QDomElement element = Written(*set);
    QStringList files;
    // The file names are collected from the DOM while the set still exists, because the check
    // after its destruction needs them.
    for (const char* side : {"DependentStorageElement", "IndependentStorageElement"}) {
        const QDomElement storage = Storage(element, side);
        EXPECT_EQ(storage.attribute("StorageType"), "0") << side;
        EXPECT_EQ(storage.attribute("DataCacheDataSize"), "5") << side;
        EXPECT_TRUE(storage.hasAttribute("DataOffsetValue")) << side;
        EXPECT_DOUBLE_EQ(storage.attribute("CacheEpsilon").toDouble(), 1e-9) << side;
        files << storage.attribute("FileName");
    }
    set.reset();
    for (const QString& file : files) {
        // The name is tried as it stands, then below the staging folder, then below the data
        // folder; a file found in one of these places is enough.
        const bool kept = QFileInfo::exists(file) || QFileInfo::exists(mStaging.StagingPath(file))
            || QFileInfo::exists(mStaging.DataPath(file));
        EXPECT_TRUE(kept) << file.toStdString();
    }
}

// Outside a reset the module asks for hard resets, which make a released
// storage delete its file: the set's storages are not released.
TEST_F(DataSetTest, TheFilesOutliveTheSetAlsoWhenTheModuleAsksForHardResets)
{
    // This flag is static and outlives the test. The checks up to the closing call are EXPECTs,
    // which carry on after a failure, so the flag is still put back; an ASSERT in the loop could
    // return early and leave it set for later tests.
    ZModuleInstance::SetModuleRequiresHardReset(true);
    // These two kinds cover different storage pairs: numeric buffers on both sides for the sensor
    // set, text and index storage for the user-entered one.
    for (DataSet::DataKind kind : {DataSet::SensorData, DataSet::UserEnteredData}) {
        auto set = std::make_unique<DataSet>(kind);
        set->AddDataValue(1.0, 2.0);
        const QDomElement element = Written(*set);
        QStringList files;
        for (const char* side : {"DependentStorageElement", "IndependentStorageElement"})
            files << mStaging.StagingPath(Storage(element, side).attribute("FileName"));
        set.reset();
        for (const QString& file : files)
            EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    }
    ZModuleInstance::SetModuleRequiresHardReset(false);
}

// The count says how many leading values are examined. For 0, 1, 2, 3, 5 a count of 5 meets the
// step of 2 at the end and fails, while a count of 4 sees steps of 1 only and passes. A last step
// of 2.000001 after steps of 2 is already irregular. Fewer than two values, or a count beyond what
// is stored, gives false.
TEST_F(DataSetTest, RegularSpacingNeedsEqualStepsInANumericBuffer)
{
    const struct
    {
        std::vector<double> xs;
        unsigned int count;
        bool regular;
    } cases[] = {
        {{0, 1, 2, 3, 5}, 5, false}, {{0, 1, 2, 3, 4}, 5, true}, {{0, 1, 2, 3, 5}, 4, true},
        {{0, 2, 4, 6.000001}, 4, false}, {{7}, 1, false},           {{}, 0, false},
        {{0, 1, 2}, 5, false},
    };
    for (const auto& c : cases) {
        DataSet set(DataSet::SensorData);
        for (double x : c.xs)
            set.AddDataValue(x, 1.0);
        EXPECT_EQ(set.IndependentCacheDataHasRegularInterval(c.count), c.regular)
            << c.xs.size() << " values, count " << c.count;
    }
    // The spacing here is perfectly even, but the independent side is already an interval storage,
    // so both the question and the conversion answer false.
    DataSet periodic(DataSet::SensorData, 1.0);
    periodic.AddDataValue(0, 1);
    periodic.AddDataValue(1, 1);
    EXPECT_FALSE(periodic.IndependentCacheDataHasRegularInterval(2)) << "only a numeric buffer is looked at";
    EXPECT_FALSE(periodic.UseIntervalCacheForIndependentStorage());
}

TEST_F(DataSetTest, ABufferOfRegularValuesBecomesIntervalStorage)
{
    DataSet set(DataSet::SensorData);
    // Adds 1.5, 1.75, 2.0 and 2.25. These are exact in binary, so rounding cannot make the steps
    // differ.
    for (int i = 0; i < 4; ++i)
        set.AddDataValue(1.5 + 0.25 * i, i);
    // The conversion replaces the independent storage, so a storage pointer must be fetched after
    // this call. The count of four is kept, and index 3 now gives 1.5 + 3 * 0.25 = 2.25.
    ASSERT_TRUE(set.UseIntervalCacheForIndependentStorage());
    ASSERT_EQ(set.GetIndependentStorage()->GetStorageType(), ZData::DataStorageType::IntervalCache);
    EXPECT_EQ(set.GetIndependentStorage()->GetDataSize(), 4u);
    double x = 0, y = 0;
    set.GetDataValueAtIndex(3, x, y);
    EXPECT_DOUBLE_EQ(x, 2.25);
    EXPECT_EQ(Storage(Written(set), "IndependentStorageElement").attribute("StorageType"), "1");

    // One value has no step from which an interval could be taken, so the conversion is refused.
    DataSet single(DataSet::SensorData);
    single.AddDataValue(1.0, 1.0);
    EXPECT_FALSE(single.UseIntervalCacheForIndependentStorage());
}

// The shape is not simply the letter's distance from A: that holds for A, B and D, but E gives 5
// and G gives 4. Several letters share a shape, such as E with L and F with I.
TEST_F(DataSetTest, ALetterFromAToNSetsTheShapeAndAnyOtherOnlyTheColour)
{
    const struct
    {
        unsigned short letter;
        int shape;
    } cases[] = {{'A', 0}, {'B', 1}, {'D', 3}, {'E', 5}, {'F', 6}, {'G', 4}, {'I', 6}, {'L', 5}, {'N', 4}};
    for (const auto& c : cases) {
        DataSet set(DataSet::SensorData);
        set.SetDataSetShape(ZColor(0xFF00FF00u), c.letter);
        EXPECT_EQ(set.mDataSymbol.GetShape(), c.shape) << char(c.letter);
    }
    DataSet set(DataSet::SensorData);
    // Shape 8 is set first because none of the letters above yields it, so finding it afterwards
    // proves that Z left the shape untouched while the colour still changed.
    set.mDataSymbol.SetShape(ZDataSymbol::SymbolShape(8));
    set.SetDataSetShape(ZColor(0xFF0000FFu), 'Z');
    EXPECT_EQ(set.mDataSymbol.GetShape(), 8);
    EXPECT_EQ(set.mDataSymbol.GetColor(), ZColor(0xFF0000FFu));
}

// Constructing a set advances a sequence shared by all sets. The state is saved before the
// construction and restored after it, so NextSymbol replays the very step the constructor took.
TEST_F(DataSetTest, EachSetTakesTheNextSymbolOfTheSharedSequence)
{
    const ZDataSymbol::State before = ZDataSymbol::SaveState();
    DataSet first(DataSet::SensorData);
    ZDataSymbol::RestoreState(before);
    const ZDataSymbol expected = ZDataSymbol::NextSymbol();
    EXPECT_EQ(first.mDataSymbol, expected);
}

TEST_F(DataSetTest, TheAttributesAloneGoIntoADataSetAttributesElement)
{
    DataSet set(DataSet::GroupedData);
    set.mDataGroup = 10;
    // A value is added so that the set has data to leave out: only the symbol appears as a child,
    // with no segment element.
    set.AddDataValue(1.0, 2.0);
    QDomElement measurement = Section("DataSource");
    set.WriteAttributesToDOM(measurement);
    const QDomElement attributes = measurement.firstChildElement();
    EXPECT_EQ(attributes.tagName(), "DataSetAttributes");
    EXPECT_EQ(attributes.attribute("DataGroup"), "10");
    EXPECT_EQ(ChildTags(attributes), QStringList({"DataSymbol"}));
}

} // namespace
