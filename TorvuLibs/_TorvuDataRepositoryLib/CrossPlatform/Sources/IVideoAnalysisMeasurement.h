#pragma once

#include "Sources/IDataMeasurement.h"

namespace Zelka {
class IVideoSensor;
}

namespace ZData {

class IAnalysisObjectInfo;
class IFullReplayDataReadAccess;

// One quantity of an object tracked in a video, one data set per run.
class IVideoAnalysisMeasurement : public IDataMeasurement
{
public:
    // id becomes the run's group identifier; stays null for a run without parameters.
    virtual void CreateDataSet(ExperimentUID& id, unsigned int runNumber, double interval) = 0;
    virtual void DeleteDataSet(const ExperimentUID& id, bool keepForRecovery) = 0;
    virtual void RecoverDataSet(const ExperimentUID& id) = 0;
    virtual void SetVideoSensor(Zelka::IVideoSensor* sensor) = 0;
    virtual Zelka::IVideoSensor* GetVideoSensor() const = 0;
    virtual void SetAnalysisObjectInfo(IAnalysisObjectInfo* info) = 0;
    virtual IAnalysisObjectInfo* GetAnalysisObjectInfo() const = 0;
    virtual void SetDataSourceNameQualifier(const QString& name) = 0;
    virtual IFullReplayDataReadAccess* GetFullReplayDataReadAccess(const ExperimentUID& id) = 0;
};

} // namespace ZData
