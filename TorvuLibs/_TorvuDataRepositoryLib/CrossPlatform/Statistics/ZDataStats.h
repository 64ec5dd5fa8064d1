#pragma once

#include "Events/ZEventHandlerHost.h"
#include "Formatting/ZNumberFormatter.h"
#include "Identifiers/ExperimentUID.h"
#include "Quantities/ZPhysicalQuantity.h"
#include "Statistics/ZDataStatsEventArgs.h"
#include "Statistics/ZStatisticsInfo.h"
#include "Tokens/ZDataToken.h"
#include "Xml/ISavable.h"

#include <QList>
#include "Threads/ZMutex.h"
#include <QString>

class ZDataStatsCalculation;
class ZDataStatsCompleteArgs;

namespace ZData {
class IDataBundle;
class IDataRead;
class ZBundleDataChangedEventArgs;
class ZDataBundleDeletedEventArgs;
class ZDataChangedEventArgs;
class ZInputAdapterChangedEventArgs;
class ZInputDataSetDeletedEventArgs;
class ZInputUnitChangedEventArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;
} // namespace ZData

// The descriptive statistics of one bundle input: minimum, maximum, mean,
// standard deviation, count and area, each with a validity flag (mode and the
// spare entry stay 0 and not valid). It follows the input's and the bundle's
// events, decides whether a change needs a full recalculation or only extends
// the result, and drives the statistics worker. Results come back on the
// thread that started the calculation and are announced through the input's
// StatsCalculationComplete event. The input that summarises its values owns it.
//
// Threads: lives on the bundle's thread; every handler, request and report
// runs there. It touches the worker only through the worker's locked setters.
class ZDataStats : public ISavable, public ZEventHandlerHost
{
public:
    ZDataStats();
    ~ZDataStats() override;

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // ---- wiring ----
    void SetInputs(ZData::IDataRead* dependent, unsigned int inputIndex, ZData::IDataRead* paired);
    void SetBundle(ZData::IDataBundle* bundle);
    void SetUsePreviewDataForStats(bool use);

    // ---- calculation control ----
    // 0 and 1 recalculate from the start, 3 extends by appended values; others do nothing.
    void CalculateStatistics(int kind, QString name);
    void StopCalculatingStatistics();
    void StopStatisticsThread();
    void DeleteStatisticsThread();
    void DoNotCalculateStats(bool doNot);
    // Part of the operations this class offers; only the tests call it today.
    void SetStatistic(ZData::StatisticType::Enum type, ZPhysicalQuantity value);

    // ---- results ----
    // While a collection runs a recalculation, the last completed list.
    void ReportStatistics(ZStatisticsInfo& info);
    void CalculateStatsInline(QList<ZPhysicalQuantity>& out);
    void CalculateMinAndMaxInline();
    static ZNumberFormatter GetDefaultNumberFormatterForCount();

    // Read by the tests; the core never asks.
    const QList<ZPhysicalQuantity>& GetStatisticsList() const { return mStatistics; }
    bool IsComplete() const { return mComplete; }
    // Read by the tests; the core never asks.
    int GetPercentComplete() const { return mPercent; }
    ZDataStatsCalculation* GetWorker() const { return mWorker; }

    // ---- handlers ----
    void OnDataValuesHaveChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args);
    void OnBeginFrame(ZData::IDataRead& reader);
    void OnEndFrame(ZData::IDataRead& reader);
    void OnBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);
    void OnSelectionActivated(ZData::IDataBundle& bundle, ZData::ZSelectionEventArgs& args);
    void OnSelectionDeactivated(ZData::IDataBundle& bundle, ZData::ZSelectionEventArgs& args);
    void OnSelectionUpdated(ZData::IDataBundle& bundle, ZData::ZSelectionUpdatedEventArgs& args);
    void OnSelectionAdded(ZData::IDataBundle& bundle, ZData::ZSelectionEventArgs& args);
    void OnSelectionDeleted(ZData::IDataBundle& bundle, ZData::ZSelectionEventArgs& args);
    void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    void OnInputDefaultUnitChanged(ZData::IDataBundle& bundle, ZData::ZInputUnitChangedEventArgs& args);
    void OnInputBaseUnitChanged(ZData::IDataBundle& bundle, ZData::ZInputUnitChangedEventArgs& args);
    void OnInputAdapterChanged(ZData::IDataBundle& bundle, ZData::ZInputAdapterChangedEventArgs& args);
    void OnInputDataSetDeleted(ZData::IDataBundle& bundle, ZData::ZInputDataSetDeletedEventArgs& args);
    // The worker's result, on the thread that started the calculation; one that
    // answers an earlier full request than the latest is dropped.
    void OnStatsComplete(ZDataStatsCompleteArgs args);

private:
    void StartStatisticsThread(const QString& name);
    void BuildStats();
    void DoStatsComplete(const QList<ZPhysicalQuantity>& statistics, bool complete, int percent);
    bool CheckForProxyTimeMatch(const ZDataToken& token) const;
    bool MatchesInput(const ZDataToken& token) const;
    bool AnyInputHasSelections() const;
    unsigned int NumberOfSelections() const;
    void DeleteWorker();

    QList<ZPhysicalQuantity> mStatistics;
    QList<ZPhysicalQuantity> mLastComplete;
    ZDataStatsCalculation* mWorker = nullptr;
    qint32 mPercent = 0;
    bool mAppendArmed = true;
    bool mComplete = false;
    ZData::IDataRead* mDependent = nullptr;
    ZData::IDataRead* mPaired = nullptr;
    unsigned int mInputIndex = 0xFFFFFFFFu;
    ZData::IDataBundle* mBundle = nullptr;
    bool mStopRequested = false;
    bool mRecalculationPending = false;
    bool mDisabled = false;
    bool mUserEnteredData = false;
    bool mRaisePending = false;
    bool mUsePreviewData = false;
    QString mName;
    ExperimentUID mSelectionID;
    ZMutex* mStopMutex;
};
