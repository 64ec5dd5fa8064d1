#pragma once

#include "Sources/ZDataParameterDataInfo.h"
#include "Xml/ISavable.h"

#include <QList>
#include <QMap>

namespace ZData {
class IDataRead;
}

// The informations of a data-parameter measurement by run or trial number:
// the active ones and those removed for recovery. The map owns both kinds.
template <class Info>
class ZDataParameterInfoMapOf
{
public:
    ZDataParameterInfoMapOf() = default;
    ~ZDataParameterInfoMapOf()
    {
        qDeleteAll(mActive);
        qDeleteAll(mDeleted);
    }
    ZDataParameterInfoMapOf(const ZDataParameterInfoMapOf&) = delete;
    ZDataParameterInfoMapOf& operator=(const ZDataParameterInfoMapOf&) = delete;

    bool Contains(quint32 number) const { return mActive.contains(number); }
    // Callers assign only numbers the active map does not hold.
    void Assign(quint32 number, Info* info) { mActive.insert(number, info); }
    // With keep the map holds the removed information for recovery and returns it; without keep the
    // caller owns it, and a number not active hands over its kept information for good.
    Info* Remove(quint32 number, bool keep)
    {
        if (mActive.contains(number)) {
            Info* info = mActive.take(number);
            if (keep)
                mDeleted.insert(number, info);
            return info;
        }
        return keep ? nullptr : mDeleted.take(number);
    }
    Info* Remove(const ExperimentUID& id, bool keep)
    {
        for (auto it = mActive.cbegin(); it != mActive.cend(); ++it)
            if (it.value()->GetSetID() == id)
                return Remove(it.key(), keep);
        return nullptr;
    }
    Info* Recover(quint32 number)
    {
        if (!mDeleted.contains(number))
            return nullptr;
        Info* info = mDeleted.take(number);
        mActive.insert(number, info);
        return info;
    }
    Info* Find(quint32 number) const { return mActive.value(number, nullptr); }
    const QMap<quint32, Info*>& Active() const { return mActive; }

protected:
    QMap<quint32, Info*> mActive;
    QMap<quint32, Info*> mDeleted;
};

// The run informations of a run-parameter measurement, keyed by run number.
class ZDataParameterMeasurementRunToDataInfoMap : public ISavable,
                                                  public ZDataParameterInfoMapOf<ZRunParameterDataInfo>
{
public:
    bool ContainsRun(quint32 run) const { return Contains(run); }
    void AssignDataInfo(quint32 run, ZRunParameterDataInfo* info) { Assign(run, info); }
    ZRunParameterDataInfo* RemoveDataInfo(quint32 run, bool keep) { return Remove(run, keep); }
    ZRunParameterDataInfo* RemoveDataInfo(const ExperimentUID& id, bool keep) { return Remove(id, keep); }
    ZRunParameterDataInfo* RecoverDataInfo(quint32 run) { return Recover(run); }

    // The newest run of the manager that the map holds, never the run 4294967294; 0 for none.
    quint32 GetLatestContainedRunNumber() const;
    ExperimentUID GetLatestDataSetID(ZData::DataParameter::DataGroup::Enum group) const;
    ZData::IDataRead* GetData(const ExperimentUID& id) const;
    ZData::IDataRead* GetLatestData(ZData::DataParameter::DataGroup::Enum group) const;
    ZData::IDataInfo* GetDataInfo(ZData::DataParameter::DataGroup::Enum group, quint32 run) const;
    ZData::IDataInfo* GetDataInfo(const ExperimentUID& id) const;
    // Appended in ascending run number; the lists are not emptied first.
    void GetDataSetList(QList<ZData::IDataInfo*>& sets) const;
    void GetDataSetIDList(QList<ExperimentUID>& ids) const;
    quint32 GetNumberOfDataSets() const { return quint32(mActive.size()); }

    // One information for every run that has a value, or whose trial has one.
    void PopulateFromExistingRunParameters(ZData::IDataParameterReferenceMeasurementAccess* access,
                                           const ExperimentUID& parameter);
    // A run's value changed (group 1), or a trial's value that its runs show (group 2048).
    void NotifyDataSetSingletonValueChanged(ZData::DataParameter::DataGroup::Enum group, quint32 number) const;

    // The symbols of the active runs.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
};

// The trial informations of a trial-parameter measurement, keyed by trial number.
class ZDataParameterMeasurementTrialNumberToInfoMap : public ISavable,
                                                      public ZDataParameterInfoMapOf<ZTrialParameterTrialInfo>
{
public:
    bool ContainsTrial(quint32 trial) const { return Contains(trial); }
    void AssignDataInfo(quint32 trial, ZTrialParameterTrialInfo* info) { Assign(trial, info); }
    ZTrialParameterTrialInfo* RemoveTrialInfo(quint32 trial, bool keep) { return Remove(trial, keep); }
    ZTrialParameterTrialInfo* RemoveTrialInfo(const ExperimentUID& id, bool keep) { return Remove(id, keep); }
    ZTrialParameterTrialInfo* RecoverTrialInfo(quint32 trial) { return Recover(trial); }

    quint32 GetLatestContainedTrialNumber() const;
    ExperimentUID GetLatestTrialID() const;
    ZData::IDataRead* GetData(const ExperimentUID& id) const;
    ZData::IDataRead* GetLatestData(ZData::DataParameter::DataGroup::Enum group) const;
    ZData::ITrialInfo* GetTrialInfo(ZData::DataParameter::DataGroup::Enum group, quint32 trial) const;
    ZData::ITrialInfo* GetTrialInfo(const ExperimentUID& id) const;
    void GetTrialList(QList<ZData::ITrialInfo*>& trials) const;
    void GetDataSetList(QList<ZData::IDataInfo*>& sets) const;
    void GetDataSetIDList(QList<ExperimentUID>& ids) const;

    void PopulateFromExistingTrialParameters(ZData::IDataParameterReferenceMeasurementAccess* access,
                                             const ExperimentUID& parameter);
    void NotifyDataSetSingletonValueChanged(ZData::DataParameter::DataGroup::Enum group, quint32 trial) const;

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
};
