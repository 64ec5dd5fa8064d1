/*
 * Supplies a data parameter whose values per run and per trial come from two maps. A number
 * present as a key has both a value and an information object; a missing one gives an error and a
 * null pointer. The public value methods just choose the map and pass it to one of two static
 * helpers, one for numbers and one for texts. Tests can edit the maps directly to add or remove
 * runs and trials.
 */
#pragma once

#include "Sources/IDataParameterReferenceMeasurementAccess.h"
#include "Sources/ITrialInfo.h"
#include "StubDataInfo.h"

#include <QMap>

// A trial information that answers no trial queries.
class StubTrialInfo : public StubDataInfoOf<ZData::ITrialInfo>
{
public:
    ZData::ITrialMeasurement* GetTrialMeasurement() const override { return nullptr; }
    bool ContainsRun(quint32) const override { return false; }
    bool HasValidValue() const override { return false; }
};

// A data parameter with values for some runs and trials; the others have none.
class FakeParameterAccess : public ZData::IDataParameterReferenceMeasurementAccess
{
public:
    ExperimentUID GetDataSourceID() const override { return ExperimentUID(); }
    ZDataToken GetMeasurementToken() const override { return ZDataToken(); }
    ZData::IDataMeasurement* GetDataMeasurement() const override { return nullptr; }
    ZData::IDataInfo* GetRunDataInfo(quint32 run) const override
    {
        // The method is const but the interface wants a pointer to non-const, hence the cast. All
        // runs share the one mRunInfo, so runs 1 and 2 give the same pointer, and a change made
        // through it shows for both.
        return mRuns.contains(run) ? const_cast<StubDataInfo*>(&mRunInfo) : nullptr;
    }
    ZData::ITrialInfo* GetTrialDataInfo(quint32 trial) const override
    {
        // Trials likewise share a single object, separate from the one for runs.
        return mTrials.contains(trial) ? const_cast<StubTrialInfo*>(&mTrialInfo) : nullptr;
    }
    ZData::DataError::Enum GetValueForRun(quint32 run, ZDataValue& value) const override { return Value(mRuns, run, value); }
    ZData::DataError::Enum GetValueForRun(quint32 run, ZStringValue& value) const override { return Text(mRuns, run, value); }
    ZData::DataError::Enum GetValueForTrial(quint32 trial, ZDataValue& value) const override
    {
        return Value(mTrials, trial, value);
    }
    ZData::DataError::Enum GetValueForTrial(quint32 trial, ZStringValue& value) const override
    {
        return Text(mTrials, trial, value);
    }

    // With these defaults run 1 gives 20.5, while run 3 gives NoDataConnection although trial 3
    // exists, because runs and trials are looked up separately.
    QMap<quint32, double> mRuns{{1, 20.5}, {2, 21.0}};
    QMap<quint32, double> mTrials{{3, 7.0}};
    StubDataInfo mRunInfo;
    StubTrialInfo mTrialInfo;

private:
    static ZData::DataError::Enum Value(const QMap<quint32, double>& values, quint32 n, ZDataValue& value)
    {
        // A missing number is an error and not an empty value; the caller's value stays as it was.
        if (!values.contains(n))
            return ZData::DataError::NoDataConnection;
        value = values.value(n);
        return ZData::DataError::NoError;
    }
    static ZData::DataError::Enum Text(const QMap<quint32, double>& values, quint32 n, ZStringValue& value)
    {
        if (!values.contains(n))
            return ZData::DataError::NoDataConnection;
        // The default number format drops trailing zeros, so 21.0 becomes "21" and 20.5 becomes
        // "20.5".
        value = QString::number(values.value(n));
        return ZData::DataError::NoError;
    }
};
