#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QDateTime>
#include <QDomElement>
#include <QList>
#include <QMap>
#include <QString>

namespace ImportHelper {

// One column of the run-parameter table.
class RunParameterDef
{
public:
    RunParameterDef() = default;
    RunParameterDef(const QString& name, int attributes, const ExperimentUID& id);

    void WriteToDOM(QDomElement& group) const;

    QString mName;
    ExperimentUID mParameterID;
    int mAttributes = 0;
};

// The runs of a converted experiment, written as the repository's "RunParameters" table.
class RunParameters
{
public:
    struct RunInfo
    {
        quint32 mRunNumber = 0;
        QDateTime mStartTime;
        QDateTime mStopTime;
        QString mName;
        ExperimentUID mDataSetID;
        // 1 continuous, 2 manual; 0 takes the table's default.
        int mSamplingMode = 0;
        // Seconds; 0 or less takes each sensor's own period.
        double mPeriod = 0.0;
        // Counted when the run-number namespace is adjusted.
        bool mRunNumbering = false;
    };

    // The number of the closing entry that stands for the defaults.
    static constexpr quint32 kDefaultRunNumber = 0xFFFFFFFEu;

    RunParameters();

    void AddRun(const RunInfo& run);
    // Part of the operations this class offers; only the tests call it today.
    int GetRunCount() const { return mRuns.size(); }
    bool GetRunInfo(unsigned int runNumber, RunInfo& out) const;
    void GetRunNumbers(QList<unsigned int>& numbers, bool flaggedOnly) const;

    void WriteToDOM(QDomElement& dataRepository);
    void WriteRunToDOM(const RunInfo& run, QDomElement& group);

    QMap<int, RunParameterDef> mDefinitions;
    QList<RunInfo> mRuns;
    int mDefaultSamplingMode = 1;
};

} // namespace ImportHelper
