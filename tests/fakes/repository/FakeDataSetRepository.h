#pragma once

#include "FakeDataMeasurementRepository.h"

#include <QMap>
#include <QPair>

class ZDataSet;

// The running repository with real data sets: a set is found by its
// measurement's id and its own id while it is registered (not owned).
class FakeDataSetRepository : public FakeDataMeasurementRepository
{
public:
    void AddDataSet(const ExperimentUID& measurementID, const ExperimentUID& setID, ZDataSet* set)
    {
        mSets[qMakePair(measurementID, setID)] = set;
    }
    void RemoveDataSet(const ExperimentUID& measurementID, const ExperimentUID& setID)
    {
        mSets.remove(qMakePair(measurementID, setID));
    }

    ZDataSet* GetActualDataSet(const ExperimentUID& measurementID, const ExperimentUID& setID) const override
    {
        if (!GetDataMeasurement(measurementID))
            return nullptr;
        return mSets.value(qMakePair(measurementID, setID), nullptr);
    }

private:
    QMap<QPair<ExperimentUID, ExperimentUID>, ZDataSet*> mSets;
};
