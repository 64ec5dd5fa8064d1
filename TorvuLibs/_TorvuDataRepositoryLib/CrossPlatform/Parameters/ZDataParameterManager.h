#pragma once

#include "Events/ZEventHandlerHost.h"
#include "Parameters/IDataParameterControl.h"
#include "Parameters/IGroupParameterOwner.h"
#include "Timers/ZTimer.h"
#include "Xml/ISavable.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

class ZParameterGroup;

// The single owner of the run and trial parameters of the open experiment: the
// run table (one row per run) and the trial table (one row per trial), their
// numbering, persistence and change events. Runs on the data-engine thread;
// delayed change notifications are delivered by a timer of that thread.
class ZDataParameterManager : public ZData::IDataParameterControl,
                              public IGroupParameterOwner,
                              public ISavable,
                              public ZEventHandlerHost
{
public:
    static ZDataParameterManager* Instance() { return sInstance; }
    static void Initialize();
    static void Start() { Initialize(); }
    static void Stop();

    static ZDataParameterManager* sInstance;
    static QString sSensorSampleRateFormat;
    static QMap<int, QString> sRecordingModeNames;

    void Reset();
    void DeleteAllGroups();
    void CreateRunParameterGroup();
    void CreateTrialParameterGroup();
    void InitializeDataParameterIDList();

    // ZData::IDataParameterControl
    // Part of the operations this class offers; only the tests call it today.
    void SetSystemParameterName(ExperimentUID id, const QString& name) override;
    QString GetSystemParameterName(ExperimentUID id) override;
    int SetDataParameterName(ExperimentUID id, const QString& name) override;
    // Part of the operations this class offers; only the tests call it today.
    int GetDataParameterName(ExperimentUID id, QString& name) const override;
    int GetDataParameterInfo(ExperimentUID id, ZData::DataParameter::DataGroup::Enum& group, QString& name,
                             ZData::DataParameter::Attribute::Enum& attributes) const override;
    int GetDataParameterAttributes(ExperimentUID id, ZData::DataParameter::Attribute::Enum& attributes) const override;
    int GetDataParameterList(ZData::DataParameter::DataGroup::Enum group, QList<ExperimentUID>& ids) const override;
    int GetDataParameterValue(ExperimentUID id, unsigned int groupNumber, QVariant& out) const override;
    // Part of the operations this class offers; only the tests call it today.
    int SetDataParameterValue(unsigned int groupNumber, ExperimentUID id, QVariant& value) override;
    int PresetDataParameterValue(ExperimentUID id, const ExperimentUID& trialKey, QVariant& value) override;
    int RetrieveDataParameterValue(ExperimentUID id, const ExperimentUID& trialKey, QVariant& out) const override;
    // Part of the operations this class offers; only the tests call it today.
    int AddRunParameter(ExperimentUID id, QString name, ZData::DataParameter::Attribute::Enum attributes) override;
    int SetRunParameterValue(unsigned int runNumber, ExperimentUID id, QVariant& value) override;
    int GetRunParameterValue(QVariant& out, unsigned int runNumber, ExperimentUID id) const override;
    ExperimentUID GetUniqueRunGroupID(unsigned int runNumber) const override;
    unsigned int GetCorrespondingRunNumber(ExperimentUID run) const override;
    unsigned int GetNumberOfParameterSets() const override;
    bool RunParameterSetExists(unsigned int runNumber) const override;
    bool RunParameterSetExists(ExperimentUID run) const;
    QVector<unsigned int> GetListOfRunParameterIDs() const override;
    QList<unsigned int> SimpleANDQuery(const QList<ZData::QueryParameter>& conditions) const override;
    // Part of the operations this class offers; only the tests call it today.
    int AddTrialParameter(ExperimentUID id, QString name, ZData::DataParameter::Attribute::Enum attributes) override;
    int SetTrialParameterValue(unsigned int trialNumber, ExperimentUID id, QVariant& value) override;
    int GetTrialParameterValue(QVariant& out, unsigned int trialNumber, ExperimentUID id) const override;
    ExperimentUID GetTrialID(unsigned int trialNumber) const override;
    unsigned int GetCorrespondingTrialNumber(ExperimentUID trial) const override;
    // Part of the operations this class offers; only the tests call it today.
    unsigned int GetNextAvailableTrialNumber() const override;
    QVector<unsigned int> GetListOfTrialNumbers() const override;
    // Part of the operations this class offers; only the tests call it today.
    int DeleteDataParameter(ExperimentUID id, bool keepForRecovery) override;
    int RecoverDataParameter(ExperimentUID id) override;
    unsigned int GetCorrespondingTrialNumberForRunNumber(unsigned int runNumber) const override;
    QVector<unsigned int> GetCorrespondingRunNumbersForTrialNumber(unsigned int trialNumber) const override;
    unsigned int GetCorrespondingRunCountForTrialNumber(unsigned int trialNumber) const override;
    // Part of the operations this class offers; only the tests call it today.
    void SetSensorSampleRateFormat(const QString& format) override;
    void SetRecordingModeName(ZData::RecordingMode::Enum mode, const QString& name) override;

    ~ZDataParameterManager() override;

    virtual unsigned int GetMaxAvailableTrialNumber() const;
    void Save(QDomElement& section) override;
    void Open(QDomElement& section) override;
    void RaiseDataGroupParameterValueChangedEvent(ZData::ZDataParameterValueChangedEventArgs args,
                                                  bool delay) override;
    void RaiseDataGroupParameterAddedEvent(ZData::ZDataGroupParameterEventArgs args) override;

    // Values by row id; forced writes ignore the read-only bit.
    int _SetRunParameterValue(ExperimentUID row, ExperimentUID id, QVariant& value, bool force, bool delay);
    int _SetTrialParameterValue(ExperimentUID row, ExperimentUID id, QVariant& value, bool force, bool delay);
    int _GetRunParameterValue(QVariant& out, ExperimentUID row, ExperimentUID id) const;
    int _GetTrialParameterValue(QVariant& out, ExperimentUID row, ExperimentUID id) const;
    int ForceSetDataParameterValue(ExperimentUID row, ExperimentUID id, QVariant& value);
    int SetDataParameterValueWithDelay(unsigned int groupNumber, ExperimentUID id, QVariant& value);
    int PresetDataParameterValueWithDelay(ExperimentUID id, const ExperimentUID& trialKey, QVariant& value);
    int SetDataParameterAttribute(ExperimentUID id, ZData::DataParameter::Attribute::Enum bits);
    int ClearDataParameterAttribute(ExperimentUID id, ZData::DataParameter::Attribute::Enum bits);
    bool IsDataParameterPresent(ExperimentUID id) const;

    // Rows
    void CreateRunParameterSet(ExperimentUID row);
    void CreateTrialParameterSet(ExperimentUID row);
    void DeleteRunParameterSet(ExperimentUID row, bool keepForRecovery);
    void RecoverRunParameterSet(ExperimentUID row);
    void DeleteTrialParameterSet(ExperimentUID row, bool keepForRecovery);
    void RecoverTrialParameterSet(ExperimentUID row);

    bool DetermineIfDataParameterIsNumeric(ExperimentUID id, unsigned int& badNumber) const;
    int DetermineMaximumPrecisionOfDataParameter(ExperimentUID id) const;
    // Offered with the manager's interface; the tables dump their own sets.
    void DumpParameterSet(unsigned int runNumber);
    void DumpAllParameterSets();

    // Numbering of runs within trials
    void ReconstructTrialNumberToRunNumberMap();
    int ReassignRunToTrial(unsigned int runNumber, unsigned int trialNumber, unsigned int& previousTrialNumber);
    bool GetPreviousRunNumber(unsigned int runNumber, ExperimentUID trial, unsigned int& previousRunNumber);
    void AssignUserRunParameterValues(unsigned int runNumber, unsigned int previousRunNumber, ExperimentUID trial);
    // Part of the operations this class offers; only the tests call it today.
    void CopyUserRunParameterValues(unsigned int toRunNumber, unsigned int fromRunNumber);
    void CopyUserTrialParameterValues(unsigned int toTrialNumber, unsigned int fromTrialNumber);
    void _CopyUserDataParameterValues(ZParameterGroup* table, ExperimentUID toRow, ExperimentUID fromRow);

    void AppendToDataParameterIDListOnOpen(ZParameterGroup* table);

    void OnPendingEventTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);

    // Read by the tests; the core never asks.
    const QList<ExperimentUID>& GetDataParameterIDList() const { return mDataParameterIDs; }

private:
    ZDataParameterManager();
    ZDataParameterManager(const ZDataParameterManager&) = delete;
    ZDataParameterManager& operator=(const ZDataParameterManager&) = delete;

    void RaiseValueChangedNow(ZData::ZDataParameterValueChangedEventArgs& args);
    // The run-number write of a run row enters the run under its trial.
    void NoteRunNumberWrite(const ExperimentUID& row, const QVariant& number);
    QString FormatSampleRates(const QVariant& stored) const;

    ZParameterGroup* mRunParameters = nullptr;
    ZParameterGroup* mTrialParameters = nullptr;
    QMap<ExperimentUID, QString> mSystemParameterNames;
    QMap<unsigned int, QVector<unsigned int>> mTrialToRuns;
    QList<ExperimentUID> mDataParameterIDs;
    int mSystemIDCount = 0;
    QList<ZData::ZDataParameterValueChangedEventArgs*> mPendingValueChanges;
    ZTimer* mPendingEventTimer = nullptr;
};
