/*
 * Turns the stored runs of one measurement into data sets.
 * ReadKernelDataMeasurementDataCompartment reads the flags, then the run descriptions, then walks
 * the runs and passes data lists to ConvertKernelDataListCompartment, which decodes the values and
 * leaves the set in mPendingDataSets. ReadKernelDataListGeneralDataCompartment fills the run
 * number and interval tables by run index and the walk reads them at the same index, so the
 * descriptions must come first. mCurrentMeasurementIndex selects the measurement throughout. A
 * record or child read returns 0 on success.
 */
#include "Converters/OTKExperimentConvert.h"

#include "Identifiers/ZExperimentUIDManager.h"
#include "RecordFile/ZDataValueImport.h"
#include "RecordFile/ZString.h"

#include <QDateTime>

#include <vector>

using ImportHelper::DataMeasurement;
using ImportHelper::RunParameters;

namespace {

constexpr int kBlockSize = 32768;

// Gives 0 unless all the text after the prefix is a number: with prefix length 4, "Run 12" gives
// 12 and "Run 12b" gives 0.
int NumberAfter(const QString& text, int prefixLength)
{
    bool ok = false;
    const int number = text.mid(prefixLength).toInt(&ok);
    return ok ? number : 0;
}

} // namespace

void OTKExperimentConvert::ReadKernelDataMeasurementDataCompartment(KERNELDataMeasurementDataCompartment& compartment)
{
    Compartment* c = compartment.GetCompartment();
    {
        tagMeasurementCompartmentInfo& e = mMeasurementTable[mCurrentMeasurementIndex];
        bool flag = false;
        // A flag whose record cannot be read keeps the value already in the table entry.
        if (c->GetRecord(0, &flag) == 0)
            e.mNewSetGetsPriorData = flag;
        if (c->GetRecord(1, &flag) == 0)
            e.mDataPartRecord1 = flag;
        if (c->GetRecord(5, &flag) == 0)
            e.mProtectFromRunDeletion = flag;
    }
    int n = 0;
    if (c->GetRecord(3, &n) != 0)
        n = 0;

    // Reset for each measurement, so that one without child 2 does not take the previous count
    // into the limit below.
    mRunDescriptionCount = 0;
    KERNELGeneralDataCompartment general(nullptr);
    if (compartment.GetChild(2, general, 1) == 0)
        ReadKernelGeneralDataCompartment(general);

    // The walk ends after the last run with a data list or a run description.
    const int lists = qMax(c->GetOccurrenceCount(4), 0);
    // A stored count of 50 with 3 lists and 4 descriptions gives 4 runs.
    n = qMin(n, qMax(lists, mRunDescriptionCount));

    for (int i = 0; i < n; ++i) {
        const double interval = mRunIntervalTable[i];
        const int number = mRunNumberTable[i];
        RunParameters::RunInfo run;
        // A run already in mRunTable is used as stored. An unknown one is made with the current
        // time and a new ID and added to the table.
        if (!mRunTable.GetRunInfo(unsigned(number), run)) {
            run = RunParameters::RunInfo();
            run.mRunNumber = quint32(number);
            run.mStartTime = QDateTime::currentDateTime();
            run.mStopTime = run.mStartTime;
            run.mDataSetID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
            run.mSamplingMode = interval > 0.0 ? 1 : 2;
            run.mPeriod = interval;
            run.mRunNumbering = true;
            mRunTable.AddRun(run);
        }
        // Set after AddRun and on the local copy alone, so the run table keeps its own period. The
        // -1 makes user-entered values decode as x, y pairs.
        if (mMeasurementTable[mCurrentMeasurementIndex].mDataSourceType == 1001)
            run.mPeriod = -1.0;

        // Children are numbered from 1, run indexes from 0. A run without a list stays in the run
        // table but gets no data set.
        KERNELDataListCompartment dataList(nullptr);
        if (compartment.GetChild(4, dataList, i + 1) != 0)
            continue;
        unsigned int values = 0;
        if (dataList.GetCompartment()->GetRecord(1, &values) != 0)
            continue;
        // A list with a positive interval and no values gives no set; one without a fixed interval
        // is converted whatever its count.
        if (interval <= 0.0 || values != 0)
            ConvertKernelDataListCompartment(dataList, run);
    }
}

void OTKExperimentConvert::ReadKernelDataListGeneralDataCompartment(KERNELDataListGeneralDataCompartment& compartment,
                                                                    int runIndex)
{
    Compartment* c = compartment.GetCompartment();
    int unused = 0;
    c->GetRecord(5, &unused);
    c->GetRecord(1, &unused);
    c->GetRecord(3, &unused);
    c->GetRecord(2, &unused);
    bool fixedInterval = false;
    if (c->GetRecord(7, &fixedInterval) != 0)
        fixedInterval = false;

    unsigned int number = 0;
    if (c->GetRecord(0, &number) == 0) {
        mRunNumberTable[runIndex] = int(number);
        // The interval is taken only when the run number was read; -1 stands for a run without a
        // fixed interval.
        ZDataValueImport interval;
        if (c->GetRecord(8, interval) == 0)
            mRunIntervalTable[runIndex] = fixedInterval ? interval.mValue : -1.0;
    }

    // Read after record 0 so that the name wins: 7 in record 0 and the name "Run 3" give 3. Other
    // names leave the number alone.
    ZString name;
    if (c->GetRecord(4, name) == 0) {
        const QString text = name.mString;
        if (text.startsWith(QStringLiteral("Run ")))
            mRunNumberTable[runIndex] = NumberAfter(text, 4);
        else if (text.startsWith(QStringLiteral("Set #")))
            mRunNumberTable[runIndex] = NumberAfter(text, 5);
    }
    bool flag = false;
    c->GetRecord(6, &flag);
}

void OTKExperimentConvert::ConvertKernelDataListCompartment(KERNELDataListCompartment& dataList,
                                                            RunParameters::RunInfo run)
{
    const tagMeasurementCompartmentInfo& e = mMeasurementTable[mCurrentMeasurementIndex];
    if (run.mName.isEmpty())
        run.mName = QString::number(run.mRunNumber);

    DataMeasurement::DataSet* set = nullptr;
    if (e.mDataSourceType == 1001) {
        set = CreateDataSet(DataMeasurement::DataSet::UserEnteredData, false, -1.0, run);
        set->mRunGroup = true;
    } else if (e.mDataSourceType == 1000) {
        set = CreateDataSet(DataMeasurement::DataSet::SensorData, run.mPeriod >= 0.0, run.mPeriod, run);
        set->mRunGroup = false;
    } else {
        return;
    }
    set->mName = run.mName;
    mPendingDataSets.append(set);

    Compartment* c = dataList.GetCompartment();
    unsigned int unusedCount = 0;
    c->GetRecord(0, &unusedCount);
    ZDataValueImport unusedValue;
    c->GetRecord(2, unusedValue);
    c->GetRecord(1, &unusedCount);

    std::vector<unsigned char> block(kBlockSize);
    long long counter = 0;
    double x = 0.0;
    // Blocks are read from 1 until one fails or is empty. The counter and x outlive a block, so a
    // pair may lie across two blocks, while a single item may not.
    for (int element = 1;; ++element) {
        int length = 0;
        if (c->GetRecord(3, kBlockSize, block.data(), element, &length) != 0 || length <= 0)
            break;
        const int size = qMin(length, kBlockSize);
        int position = 0;
        while (position + 4 <= size) {
            const unsigned int itemLength = _ReadIntFromBuffer(block.data() + position);
            position += 4;
            // The length is unsigned, so a negative one is also caught here. With 4 bytes left, an
            // item length of 8 ends this block and the next one starts afresh.
            if (itemLength > unsigned(size - position))
                break;
            ZDataValueImport value;
            value.OpenFromBuffer(block.data() + position, int(itemLength));
            position += int(itemLength);
            // An item without a value counts as 0, so that later x values and the pairing do not
            // shift.
            const double number = (value.mAttributes & ZDataValueImport::kHasValue) ? value.mValue : 0.0;
            if (!e.mTextData) {
                // With a period of 0.5 the third value, counter 2, gets x = 1.0. Without a period
                // the items 10, 3, 20, 4 become (10, 3) and (20, 4), and an unpaired last x is
                // dropped.
                if (run.mPeriod > 0.0)
                    set->AddDataValue(double(counter) * run.mPeriod, number);
                else if (counter % 2 == 0)
                    x = number;
                else
                    set->AddDataValue(x, number);
            }
            ++counter;
        }
    }
}
