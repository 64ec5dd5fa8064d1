#pragma once

#include "Enumerations/ZRecordingMode.h"
#include "Events/ZEventArgs.h"
#include "Identifiers/ExperimentUID.h"
#include "Repository/ZDataAddress.h"

#include <QString>
#include <QVector>

namespace ZData {

class IDataInfo;
class IDataSource;

// A data source entered the repository.
class ZDataSourceEventArgs : public ZEventArgs
{
public:
    explicit ZDataSourceEventArgs(IDataSource* source) : mSource(source) {}
    IDataSource* mSource;
};

// One data source took the place of another.
class ZDataSourceReplacedEventArgs : public ZEventArgs
{
public:
    ZDataSourceReplacedEventArgs(const ExperimentUID& oldID, const ExperimentUID& newID, bool flag,
                                 const QString& name)
        : mOldID(oldID), mNewID(newID), mFlag(flag), mName(name)
    {
    }
    ExperimentUID mOldID;
    ExperimentUID mNewID;
    // Passed through from the caller of the replacement.
    bool mFlag;
    // The replacing source's display name.
    QString mName;
};

// A collection of run data started or stopped; the modes are those after the change.
class DataCollectionEventArgs : public ZEventArgs
{
public:
    DataCollectionEventArgs(RecordingMode::Enum mode, RecordingMode::Enum previousMode, double countdownTime,
                            bool countdown, const ExperimentUID& dataSetID, bool resumed)
        : mRecordingMode(mode), mPreviousRecordingMode(previousMode), mCountdownTime(countdownTime),
          mCountdown(countdown), mDataSetID(dataSetID), mResumed(resumed)
    {
    }
    RecordingMode::Enum mRecordingMode;
    RecordingMode::Enum mPreviousRecordingMode;
    double mCountdownTime;
    bool mCountdown;
    ExperimentUID mDataSetID;
    bool mResumed;
};

// Copies of the manual sampling targets before and after the change.
class ManualSamplingTargetsChangedEventArgs : public ZEventArgs
{
public:
    ManualSamplingTargetsChangedEventArgs(const QVector<ZDataAddress>& previous, const QVector<ZDataAddress>& targets)
        : mPreviousTargets(previous), mTargets(targets)
    {
    }
    QVector<ZDataAddress> mPreviousTargets;
    QVector<ZDataAddress> mTargets;
};

// A failure the repository reports on its own; code 1: a data storage overflowed.
class RepositoryErrorEventArgs : public ZEventArgs
{
public:
    enum Code : qint32 { StorageOverflow = 1 };
    explicit RepositoryErrorEventArgs(qint32 code) : mCode(code) {}
    qint32 mCode;
};

// A trial changed. The repository leaves the data-set information null;
// measurements fill it in when they pass the event on.
class TrialEventArgs : public ZEventArgs
{
public:
    TrialEventArgs(const ExperimentUID& trialID, unsigned int trialNumber, IDataInfo* info, bool keepRecoverable)
        : mTrialID(trialID), mTrialNumber(trialNumber), mDataInfo(info), mKeepRecoverable(keepRecoverable)
    {
    }
    ExperimentUID mTrialID;
    unsigned int mTrialNumber;
    IDataInfo* mDataInfo;
    bool mKeepRecoverable;
};

class ZRunMovedToTrialEventArgs : public ZEventArgs
{
public:
    ZRunMovedToTrialEventArgs(unsigned int runNumber, unsigned int previousTrial, unsigned int newTrial)
        : mRunNumber(runNumber), mPreviousTrialNumber(previousTrial), mNewTrialNumber(newTrial)
    {
    }
    unsigned int mRunNumber;
    unsigned int mPreviousTrialNumber;
    unsigned int mNewTrialNumber;
};

} // namespace ZData
