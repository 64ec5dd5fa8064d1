#pragma once

#include "DataSets/ZDataSet.h"

#include <QList>

// The values of a data parameter for chosen runs or trials as one series: one
// point per run (or per trial) of each aggregated data set of the owning
// measurement, ordered by the aggregated sets' group numbers. Each point holds
// a reference into the parameter table, so the series always shows the
// current values; only the aggregated identifiers are saved.
class ZAggregateDataSet : public ZDataSet
{
public:
    ZAggregateDataSet(const ExperimentUID& id, const unsigned int& groupNumber,
                      ZData::DataParameter::DataGroup::Enum group, bool readOnly,
                      ZData::IndependentVariableType::Enum type, IDataStorage* independent, IDataStorage* dependent,
                      IDataSetContainer* container);
    // To be opened from a document.
    explicit ZAggregateDataSet(IDataSetContainer* container);
    ~ZAggregateDataSet() override;

    // Results: NoError, NoDataConnection without an owner, 15 for a set that cannot be aggregated or
    // for an update with nothing to change, else the write's own code.
    ZData::DataError::Enum AddDataSet(const ExperimentUID& id);
    ZData::DataError::Enum RemoveDataSet(const ExperimentUID& id, bool remember);
    ZData::DataError::Enum RemoveAllDataSets();
    ZData::DataError::Enum RecoverDataSet(const ExperimentUID& id);
    ZData::DataError::Enum UpdateDataSet(const ExperimentUID& id);
    // Every trial of the parameter manager, appended.
    ZData::DataError::Enum AddTrialData();

    void SetUsesRunMappingForTrialData(bool uses);
    // The flag's reader beside its setter; nothing asks it today.
    bool GetUsesRunMappingForTrialData() const { return mUsesRunMapping; }
    void SetDataSetIsVisible(bool visible) { mVisible = visible; }
    // Part of the operations this class offers; only the tests call it today.
    bool IsDataSetVisible() const override { return mVisible; }
    void SetDataSetIsRemoved(bool removed) { mRemoved = removed; }
    // The removed flag's reader beside its setter; nothing asks it today.
    bool IsDataSetRemoved() const { return mRemoved; }
    bool IsSaved() const override;
    bool ContainsDataSet(const ExperimentUID& id) const { return mAggregated.contains(id); }
    void GetAggregateDataSetList(QList<ExperimentUID>& ids) const { ids = mAggregated; }
    ZAggregateDataSet* GetAggregateDataSet() override { return this; }

    int FindInsertIndex(unsigned int groupNumber) const;
    // -1 without the owner or its set.
    int FindInsertIndex(const ExperimentUID& id) const;
    // Points of the entries before listIndex, and after it.
    unsigned int GetDataCountForIndex(int listIndex) const;
    unsigned int GetDataCountAfterIndex(int listIndex) const;

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    ZData::IDataMeasurement* Owner() const;
    bool OwnerIsRunParameter() const;
    bool OwnerIsTrialParameter() const;
    // How many points the list entry holds: the count it was given when its points were last written.
    unsigned int CountAt(int listIndex) const;
    // The points one aggregated set of that group number contributes.
    void BuildPoints(unsigned int groupNumber, QVector<ZDataValue>& independent,
                     QVector<ZDataValue>& dependent) const;
    ZData::DataError::Enum DeletePoints(unsigned int first, unsigned int last);

    bool mVisible = false;
    bool mRemoved = false;
    bool mUsesRunMapping = true;
    QList<ExperimentUID> mAggregated;
    // By list entry, the points written for it. The trials' run counts tell what the
    // points should be, not what they are: after a run moved between two aggregated
    // trials they no longer locate the old points.
    QList<unsigned int> mHeldCounts;
    QList<ExperimentUID> mRemovedSets;
};
