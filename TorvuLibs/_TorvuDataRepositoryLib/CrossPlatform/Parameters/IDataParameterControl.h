/*
 * Declares the abstract boundary through which callers read and edit run and trial parameters
 * without knowing the implementing class. A caller takes the pointer from one of the two free
 * functions at the end, checks it for null, then names a parameter by its ExperimentUID and a run
 * or trial by number. Lookups in both directions translate between those numbers and the ids of
 * runs and trials. Changes travel back to observers through the event members, which live in the
 * interface object itself, so subscriptions belong to that object and not to the process.
 */
#pragma once

#include "Enumerations/ZDataParameter.h"
#include "Enumerations/ZRecordingMode.h"
#include "Events/ZEvent.h"
#include "Parameters/ZDataParameterEventArgs.h"
#include "Parameters/ZDataParameterTypes.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

namespace ZData {

// The run and trial parameters of the open experiment: names, values, presets
// and attributes of the built-in and the user's parameters, numbering of runs
// and trials, and the events that report every change (the sender is always
// this interface). Results are 0 on success, else 1 (table missing), 3 (column
// exists), 4 (read-only or unknown column), 5 (unknown row or nothing to list),
// 6 (unknown parameter, refused deletion or recovery, unchanged name), 7 (null
// key number), 8 (duplicate key number) or 10 (no preset).
class IDataParameterControl
{
public:
    ZEvent<IDataParameterControl&, ZDataParameterValueChangedEventArgs&> RunNameChanged;
    ZEvent<IDataParameterControl&, ZDataParameterValueChangedEventArgs&> RunParameterValueChanged;
    ZEvent<IDataParameterControl&, ZDataParameterValueChangedEventArgs&> TrialNameChanged;
    ZEvent<IDataParameterControl&, ZDataParameterValueChangedEventArgs&> TrialParameterValueChanged;
    ZEvent<IDataParameterControl&, ZDataParameterRowChangedEventArgs&> RunParameterSetDeleted;
    ZEvent<IDataParameterControl&, ZDataParameterRowChangedEventArgs&> RunParameterSetRecovered;
    ZEvent<IDataParameterControl&, ZDataParameterRowChangedEventArgs&> TrialParameterSetDeleted;
    ZEvent<IDataParameterControl&, ZDataParameterRowChangedEventArgs&> TrialParameterSetRecovered;
    // Additions are reported per group, but deletion, recovery and renaming each have a single
    // event for both groups, so a handler that cares about runs alone has to tell the groups apart
    // there.
    ZEvent<IDataParameterControl&, ZDataGroupParameterEventArgs&> RunParameterAdded;
    ZEvent<IDataParameterControl&, ZDataGroupParameterEventArgs&> TrialParameterAdded;
    ZEvent<IDataParameterControl&, ZDataGroupParameterEventArgs&> DataParameterDeleted;
    ZEvent<IDataParameterControl&, ZDataGroupParameterEventArgs&> DataParameterRecovered;
    ZEvent<IDataParameterControl&, ZDataParameterNameChangedEventArgs&> DataParameterNameChanged;

    // Returns no status, unlike SetDataParameterName, so a caller cannot learn from the call
    // whether the name was taken.
    virtual void SetSystemParameterName(ExperimentUID id, const QString& name) = 0;
    virtual QString GetSystemParameterName(ExperimentUID id) = 0;
    virtual int SetDataParameterName(ExperimentUID id, const QString& name) = 0;
    virtual int GetDataParameterName(ExperimentUID id, QString& name) const = 0;
    virtual int GetDataParameterInfo(ExperimentUID id, DataParameter::DataGroup::Enum& group, QString& name,
                                     DataParameter::Attribute::Enum& attributes) const = 0;
    virtual int GetDataParameterAttributes(ExperimentUID id, DataParameter::Attribute::Enum& attributes) const = 0;
    virtual int GetDataParameterList(DataParameter::DataGroup::Enum group, QList<ExperimentUID>& ids) const = 0;
    // The answer arrives in out and the return value is just the status, so test for 0 before
    // using out. The id comes before the number here, while SetDataParameterValue takes the number
    // first.
    virtual int GetDataParameterValue(ExperimentUID id, unsigned int groupNumber, QVariant& out) const = 0;
    virtual int SetDataParameterValue(unsigned int groupNumber, ExperimentUID id, QVariant& value) = 0;
    // Presets are keyed by a trial's ExperimentUID, not by its number; RetrieveDataParameterValue
    // reads with the same pair of keys, and result 10 tells a missing preset from other failures.
    virtual int PresetDataParameterValue(ExperimentUID id, const ExperimentUID& trialKey, QVariant& value) = 0;
    virtual int RetrieveDataParameterValue(ExperimentUID id, const ExperimentUID& trialKey,
                                           QVariant& out) const = 0;
    virtual int AddRunParameter(ExperimentUID id, QString name, DataParameter::Attribute::Enum attributes) = 0;
    // The value is a non-const reference, so a temporary QVariant cannot be passed and the caller
    // should not count on its variable staying unchanged.
    virtual int SetRunParameterValue(unsigned int runNumber, ExperimentUID id, QVariant& value) = 0;
    virtual int GetRunParameterValue(QVariant& out, unsigned int runNumber, ExperimentUID id) const = 0;
    virtual ExperimentUID GetUniqueRunGroupID(unsigned int runNumber) const = 0;
    // Has no status code, so an unknown id can show only in the returned number.
    virtual unsigned int GetCorrespondingRunNumber(ExperimentUID run) const = 0;
    virtual unsigned int GetNumberOfParameterSets() const = 0;
    virtual bool RunParameterSetExists(unsigned int runNumber) const = 0;
    // Run numbers, ascending (numbers, not ids).
    virtual QVector<unsigned int> GetListOfRunParameterIDs() const = 0;
    virtual QList<unsigned int> SimpleANDQuery(const QList<QueryParameter>& conditions) const = 0;
    virtual int AddTrialParameter(ExperimentUID id, QString name, DataParameter::Attribute::Enum attributes) = 0;
    virtual int SetTrialParameterValue(unsigned int trialNumber, ExperimentUID id, QVariant& value) = 0;
    virtual int GetTrialParameterValue(QVariant& out, unsigned int trialNumber, ExperimentUID id) const = 0;
    virtual ExperimentUID GetTrialID(unsigned int trialNumber) const = 0;
    virtual unsigned int GetCorrespondingTrialNumber(ExperimentUID trial) const = 0;
    virtual unsigned int GetNextAvailableTrialNumber() const = 0;
    virtual QVector<unsigned int> GetListOfTrialNumbers() const = 0;
    virtual int DeleteDataParameter(ExperimentUID id, bool keepForRecovery) = 0;
    virtual int RecoverDataParameter(ExperimentUID id) = 0;
    // A run leads to one trial number, whereas the reverse lookup returns a vector because a trial
    // can hold several runs.
    virtual unsigned int GetCorrespondingTrialNumberForRunNumber(unsigned int runNumber) const = 0;
    virtual QVector<unsigned int> GetCorrespondingRunNumbersForTrialNumber(unsigned int trialNumber) const = 0;
    virtual unsigned int GetCorrespondingRunCountForTrialNumber(unsigned int trialNumber) const = 0;
    virtual void SetSensorSampleRateFormat(const QString& format) = 0;
    virtual void SetRecordingModeName(RecordingMode::Enum mode, const QString& name) = 0;

    virtual ~IDataParameterControl() = default;
};

// The process-wide parameter manager; null while it is stopped.
IDataParameterControl* DataParameterControl();
// Returns the same interface type as DataParameterControl, so trial methods are reachable through
// it too.
IDataParameterControl* RunParameterControl();

} // namespace ZData
