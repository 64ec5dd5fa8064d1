/*
 * Keeps the inputs of a data bundle, the queue of aligning work over them, and the selection, undo
 * and recovery state that belongs to them. Input, listener, repository and selection notifications
 * come in through the Notify overrides and On handlers, and what they lead to goes out through the
 * pure Raise hooks that a concrete kind must implement. Two timers carry deferred work: one drives
 * the aligning transactions, the other the queue of bundle tasks. Inputs are addressed by
 * position, so a removal shifts the positions held by listeners and callers. A kind's destructor
 * has to begin with the cleanup step, while its overrides can still be reached.
 */
#pragma once

#include "Bundles/IBundleDetail.h"
#include "Bundles/IInputOwner.h"
#include "Bundles/IRecoverableDataListenerOwner.h"
#include "Bundles/ZBundleEventArgs.h"
#include "Bundles/ZBundleTask.h"
#include "Bundles/ZInterpolationTypes.h"
#include "Bundles/ZBundleTypes.h"
#include "Adapters/ZDataSetReadAccess.h"
#include "DataSets/IDataEdit.h"
#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZDataNotifications.h"
#include "Enumerations/ZRecordingMode.h"
#include "Events/ZEventHandlerHost.h"
#include "Formatting/ZNumberFormatter.h"
#include "Identifiers/ExperimentUID.h"
#include "Quantities/ZPhysicalQuantity.h"
#include "Repository/ZDataAddress.h"
#include "Repository/ZMatchCriteria.h"
#include "Selections/ZSelection.h"
#include "Sources/IIndependentMeasurement.h"
#include "Sources/ZDataSourceTypes.h"
#include "Statistics/ZAdapterToken.h"
#include "Statistics/ZStatisticsInfo.h"
#include "Symbols/ZDataSymbol.h"
#include "Timers/ZHighResolutionTimer.h"
#include "Timers/ZTimer.h"
#include "Tokens/ZDataToken.h"
#include "Units/ZUnitType.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"

#include <QList>
#include "Threads/ZReadWriteLock.h"
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

// Pointers and references need no more than these declarations, which keeps the full headers out
// of every file that includes this one. Code that calls into these classes has to include their
// own headers.
class QDomDocument;
class QDomElement;
class ZDataAdapter;
class ZDataInput;
class ZDataSource;
class IDiagramItem;
class IDiagramScene;
class ZInterpolationController;
class ZRecoverableDataListener;
class ZSelectionScope;
class ZSelectionSet;
class ZUnitConverter;
class ZUnitConverterAdapter;

namespace ZData {
// These names live in ZData, while classes such as ZDataSource and ZDataInput above are global.
// Declaring one in the wrong namespace would make a second, unrelated type, and the signatures
// below would no longer match.
class DataCollectionEventArgs;
class IDataBundleOwner;
class IDataInfo;
class IDataMeasurement;
class IDataSource;
class IRepository;
class ISingleValueDataSource;
class ManualSamplingTargetsChangedEventArgs;
class ZDataTypeChangedEventArgs;
} // namespace ZData

// The base of every data bundle: an ordered list of inputs, each an adapter
// chain on one data source and one of its data sets, lined up into rows by
// index or by time. Alignment runs in paced timer passes so that it never
// holds the data-engine thread for long. The bundle kinds derive from it and
// from one of the bundle interfaces, and raise the events (the Raise hooks).
// Everything runs on the data-engine thread.
class ZDataBundle : public IInputOwner,
                    public IRecoverableDataListenerOwner,
                    public IBundleDetail,
                    public ZEventHandlerHost
{
public:
    // One queued piece of aligning work.
    struct AligningTransaction
    {
        // Each flag is its own bit, so they combine with | into mFlags: ResetFirst with
        // RemovePreviews is 0x02 | 0x04 = 0x06. The enum is unscoped, so the result goes into the
        // unsigned field without a cast. A new flag needs the next free bit, 0x20.
        enum Flag : unsigned int {
            FromReplay = 0x01,
            ResetFirst = 0x02,
            RemovePreviews = 0x04,
            UpdateSelectionsWhenDone = 0x08,
            PassedFlag = 0x10,
        };
        // The three row fields start at the same value as kNone, so a row that was not given can
        // be told from row 0, which is a real row.
        unsigned int mStartRow = 0xFFFFFFFFu;
        unsigned int mEndRow = 0xFFFFFFFFu;
        // Two levels of reason: mAction says what happened to the bundle, mDataChange what
        // happened to the values. Both start as Undefined, so a fresh transaction matches no
        // particular change until it is filled in.
        ZData::BundleDataChangeAction::Enum mAction = ZData::BundleDataChangeAction::Undefined;
        ZData::DataValueChangeAction::Enum mDataChange = ZData::DataValueChangeAction::Undefined;
        unsigned int mFlags = 0;
        // Part of the transaction itself, so the state stays with the queued entry from one timer
        // pass to the next.
        bool mInProgress = false;
        unsigned int mResetTo = 0xFFFFFFFFu;

        // Both fields have to agree. A Deleted value change under another bundle action does not
        // count, nor does a MeasurementDataChanged action with another value change, and a default
        // transaction gives false.
        bool IsDeletion() const
        {
            return mAction == ZData::BundleDataChangeAction::MeasurementDataChanged
                && mDataChange == ZData::DataValueChangeAction::Deleted;
        }
    };

    // What undoes one data set's part of a user action.
    struct DataSetTransactionReversalRec
    {
        // A record names its data set by token instead of by input position, so it still
        // identifies the set after inputs have been added or removed.
        ZDataToken mToken;
        ZData::ZDeletedDataTransactionID mTransactionID;
        // Kept beside the data transaction because a user action can touch selections as well as
        // values, and the two are identified separately.
        ExperimentUID mSelectionRecoveryID;
        int mResult = 0;
    };

    // One undo step: the records of one user action.
    struct DataSetTransactionReversal
    {
        // mRecords has no initialiser of its own, so the constructor has to give it a value before
        // anything reads it.
        DataSetTransactionReversal();
        ~DataSetTransactionReversal();
        // Copying is barred because mRecords is a raw pointer: a member-by-member copy would leave
        // two entries sharing one vector. The histories therefore hold pointers to these entries.
        DataSetTransactionReversal(const DataSetTransactionReversal&) = delete;
        DataSetTransactionReversal& operator=(const DataSetTransactionReversal&) = delete;
        ExperimentUID mID;
        QVector<DataSetTransactionReversalRec>* mRecords;
    };

    // What the repository records now, as far as the bundle keeps it.
    struct CollectionState
    {
        // The previous mode is kept beside the current one so that a transition can be recognised,
        // not just the mode now in force. Both start as None, the state of a bundle that has seen
        // no recording.
        ZData::RecordingMode::Enum mRecordingMode = ZData::RecordingMode::None;
        ZData::RecordingMode::Enum mPreviousRecordingMode = ZData::RecordingMode::None;
        ExperimentUID mRecordingSetID;
        double mPreviewLength = 0.0;
        bool mFixedLength = false;
        // Several targets may be set at once, which is why this is a list while the bundle's own
        // mManualSampleTarget is a single address.
        QVector<ZDataAddress> mManualSamplingTargets;
    };

    // A clock in milliseconds; the pacing of alignment passes reads it.
    using Clock = std::function<double()>;

    // The largest 32-bit unsigned value, standing for no row. Test for it before doing arithmetic:
    // kNone + 1 wraps to 0, and kNone compares greater than every real row, so an unchecked "row
    // <= last" would hold for all rows.
    static constexpr unsigned int kNone = 0xFFFFFFFFu;
    // Milliseconds, like the clock. This is also the starting value of mAlignTimeBudget, so a new
    // bundle begins with 10 ms of work for a pass.
    static constexpr double sMinAlignProcessingTime = 10.0;
    // The pacing limits are ordered 10 < 50 < 100 < 200 ms: minimum, slow minimum, threshold,
    // maximum. Keep that order when changing one of them, since a minimum above the maximum would
    // leave no valid budget.
    static constexpr double sMaxAlignProcessingTime = 200.0;
    static constexpr double sAlignProcessingTimeThreshold = 100.0;
    static constexpr double sMinAlignProcessingTimeSlow = 50.0;
    // Counts points, not milliseconds, hence an int among the double time limits.
    static constexpr int sMinPointsThreshold = 100;

    // Explicit, so that an owner pointer is never turned silently into a bundle. The owner is kept
    // as a plain pointer, and mOwner has no initialiser of its own, so it is set here.
    explicit ZDataBundle(ZData::IDataBundleOwner* owner);
    // When this body runs, the derived part is already gone and virtual calls stop at this class,
    // where the Raise hooks are pure. Work that may raise events therefore belongs in
    // _InitialDestructorCleanup, called while the kind's overrides still exist.
    ~ZDataBundle() override;
    // The inputs, aligning transactions, tasks and listeners are held by raw pointer, so a copied
    // bundle would share them with the first and both would act on the same objects.
    ZDataBundle(const ZDataBundle&) = delete;
    ZDataBundle& operator=(const ZDataBundle&) = delete;

    // ---- identity and owner ----
    ExperimentUID GetBundleID() const override { return mBundleID; }
    // Reads the list without mInputListLock, as GetNumberOfInputs does. Ask on the data-engine
    // thread, which is the one that changes the list.
    bool HasNoInputs() const { return mInputs.isEmpty(); }
    // The owner let go: the bundle no longer calls it.
    void BundleHasBeenReleased() { mOwner = nullptr; }
    // Null once BundleHasBeenReleased has run, so test the result before calling through it.
    ZData::IDataBundleOwner* GetOwner() const { return mOwner; }
    // While set the bundle does no alignment work.
    void SetRepositoryRemovingAllSources(bool removing) { mRepositoryRemovingAllSources = removing; }
    // Read by the tests; the core never asks.
    bool IsRepositoryRemovingAllSources() const { return mRepositoryRemovingAllSources; }
    // The first step of every kind's destructor.
    void _InitialDestructorCleanup();

    // ---- IInputOwner ----
    void NotifyDataSetAdded(ZDataInput& input, ZData::ZDataSetAddedEventArgs& args) override;
    void NotifyDataSetDeleted(ZDataInput& input, ZData::ZDataSetDeletedEventArgs& args) override;
    void NotifyBaseUnitChanged(ZDataInput& input, ZData::ZUnitChangedEventArgs& args) override;
    void NotifyDataSourceDeleted(ZDataInput& input, ZData::ZDataSourceDeletedEventArgs& args) override;
    void NotifyDataSourceTypeChanging(ZDataInput& input, ZData::ZDataSourceTypeChangingArgs& args) override;
    void NotifyDataValuesChanged(ZDataInput& input, ZData::ZDataChangedEventArgs& args) override;
    // Part of the operations this class offers; only the tests call it today.
    void NotifyDataAttributeChanged(ZDataInput& input, ZData::ZDataChangedEventArgs& args) override;
    // Frames are reported input by input, while mFrameInProgress and mFrameComplete hold one state
    // for the whole bundle. One input finishing says nothing about the others, which is what
    // AllInputFramesHaveCompleted is there to answer.
    void NotifyFrameStarted(ZDataInput& input) override;
    void NotifyFrameDone(ZDataInput& input) override;
    void NotifyUsageDataTypeChanged(ZDataInput& input, ZData::ZDataTypeChangedEventArgs& args) override;
    void NotifyStatisticsChanged(ZDataInput& input, ZData::ZDataStatsEventArgs& args) override;
    void NotifyNumberFormatterChanged(ZDataInput& input, ZData::ZInputNumberFormatterChangedEventArgs& args) override;
    void NotifyMeasurementDataSetSingletonValueChanged(ZDataInput& input,
                                                       ZData::ZDataSetSingletonValueChangedEventArgs& args) override;
    void NotifyMeasurementIndependentVariableTypeChanged(
        ZDataInput& input, ZData::ZIndependentVariableTypeChangedEventArgs& args) override;
    void NotifyErrorOptionsChanged(ZDataInput& input, ZData::ZErrorOptionsChangedEventArgs& args) override;
    void GetListOfIndependentTypeMeasurements(QList<ZData::IIndependentMeasurement*>& list) const override;
    int GetGenericTokenMode() const override { return mGenericTokenMode; }
    // The flag starts as true: a new bundle has nothing waiting to be aligned. It describes the
    // aligning work and not whether there are rows, so an empty bundle counts as complete.
    bool IsAlignmentComplete() const override { return mAlignmentComplete; }
    bool AnyInputHasSelections() const override;
    // An error input has two sides, so the side has to be given along with the position, and the
    // token names the data that the error belongs to.
    ExperimentUID GetDataSetForErrorInput(unsigned int inputIndex, ZData::ErrorUncertaintyValue::Enum side,
                                          ZDataToken token) const override;

    // ---- IRecoverableDataListenerOwner ----
    void NotifyDataSetRecovered(ZRecoverableDataListener& listener, ZData::ZDataSetUndeletedEventArgs& args) override;
    // The recovery callbacks identify their subject by listener and not by input. The input may
    // have been removed since the listener was made, so handlers go through InputOfListener and
    // allow for null.
    void NotifyRecoverableDataSetPermanentlyDeleted(ZRecoverableDataListener& listener,
                                                    ZData::ZDataSetDeletedEventArgs& args) override;
    void NotifyDataSourceRecovered(ZRecoverableDataListener& listener,
                                   ZData::ZDataSourceUndeletedEventArgs& args) override;
    void NotifyRecoverableDataSourcePermanentlyDeleted(ZRecoverableDataListener& listener,
                                                       ZData::ZDataSourceDeletedEventArgs& args) override;
    void NotifyDataTypeChangeReversal(ZRecoverableDataListener& listener,
                                      ZData::ZDataSourceTypeChangingArgs& args) override;
    void NotifyBaseUnitChangeReversal(ZRecoverableDataListener& listener, ZData::ZUnitChangedEventArgs& args) override;
    void NotifyRecoverableDataListenerDataSourceDeleted(ZRecoverableDataListener& listener,
                                                        ZData::ZDataSourceDeletedEventArgs& args) override;

    // ---- bundle state ----
    virtual bool IsDiscreteData() const;
    // The mode that was asked for. The one the passes use is GetCurrentAligningMode, held in a
    // separate field, so the two can differ.
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const { return mAlignmentMode; }
    virtual void SetAlignmentMode(ZData::ZAlignmentMode::Enum mode);
    int GetAlignedLengthMode() const { return mAlignedLengthMode; }
    // Stores the value and nothing else: rows already aligned stay as they are until the bundle is
    // realigned.
    void SetAlignedLengthMode(int mode) { mAlignedLengthMode = mode; }
    // Only stores the mode. It starts as 1, and inputs read it through the IInputOwner side of the
    // bundle.
    void SetGenericTokenMode(int mode) { mGenericTokenMode = mode; }
    virtual bool IsActivelyCollectingData() const;
    virtual bool IsActivelyReplayingData() const;
    virtual bool ContainsMatch(const ZDataToken& token, ZData::MatchCriteria::Enum criteria) const;
    // The token is taken by non-const reference, so it is changed in place. Pass a copy when the
    // original unit is still needed.
    virtual bool SyncTokenUnit(ZDataToken& token) const;
    virtual void SetLockAllInputs(bool lock);
    // Tracking mode 3 is the unlocked state and also the initial value, so a new bundle reports
    // true. This looks at the bundle-wide mode and does not visit the inputs, so the mode of a
    // single input does not show here.
    bool AreAllInputsUnlocked() const { return mAllInputsTrackingMode == 3; }
    // The three respond switches are plain stores that govern later notifications; setting one
    // does not go back over data sets that have already arrived. New data sets and manual sampling
    // start switched on, the restriction to calibration runs switched off.
    virtual void RespondToNewDataSets(bool respond) { mRespondToNewDataSets = respond; }
    virtual void RespondToManualSampling(bool respond) { mRespondToManualSampling = respond; }
    virtual void RespondToNewCalibrationRunsOnly(bool respond) { mRespondToNewCalibrationRunsOnly = respond; }
    bool GetRespondToNewDataSets() const { return mRespondToNewDataSets; }
    bool GetRespondToManualSampling() const { return mRespondToManualSampling; }
    // The replaying and preview-kept marks have no setter: the bundle's own code sets them, and
    // both start as false. They let code that is handling a change ask what kind of change it is.
    bool IsReplayingChange() const { return mReplayingChange; }
    bool IsPreviewKeptChange() const { return mPreviewKeptChange; }
    virtual void SetInformationOnly(bool informationOnly);
    bool IsInformationOnly() const { return mInformationOnly; }
    // The preview setters here only store their values. No adapter is added or taken away by them;
    // CheckPreviewAdaptersforInput and RemoveAllPreviewAdapters are the calls that deal with the
    // adapters.
    void SetPreviewSize(unsigned int size) { mPreviewSize = size; }
    unsigned int GetPreviewSize() const { return mPreviewSize; }
    void SetPreviewEnabled(bool enabled) { mPreviewEnabled = enabled; }
    bool GetPreviewEnabled() const { return mPreviewEnabled; }
    void SetKeepPreviewsWithTimeInput(bool keep) { mKeepPreviewsWithTimeInput = keep; }
    bool GetKeepPreviewsWithTimeInput() const { return mKeepPreviewsWithTimeInput; }
    virtual void SetDataAccessDuringReplay(bool access);
    bool GetDataAccessDuringReplay() const { return mDataAccessDuringReplay; }
    // A reference to the live state, which the recording handlers may change later. Copy it if the
    // values have to outlast the next repository event.
    const CollectionState& GetCollectionState() const { return mCollectionState; }
    // Read by the tests; the core never asks.
    const ZDataAddress& GetManualSampleTarget() const { return mManualSampleTarget; }

    // ---- inputs ----
    virtual unsigned int AddDataInput(const ZDataToken& token);
    // Positions are list indexes, so later inputs move down: removing position 1 of four makes the
    // former 2 and 3 into 1 and 2. To remove several, go from the highest position down, or the
    // remaining positions will point at the wrong inputs.
    virtual void RemoveDataInput(unsigned int position);
    // Valid positions run from 0 to this count less one. Compare with "position < count" and not
    // with "position <= count - 1": for an empty bundle 0 - 1 wraps to 0xFFFFFFFF and every
    // position would pass.
    unsigned int GetNumberOfInputs() const override { return unsigned(mInputs.size()); }
    // The input stays the bundle's. It is deleted after it leaves the list, so do not keep the
    // pointer across a removal; ask for it again by its current position.
    ZDataInput* GetInput(unsigned int position) const override;
    // Read by the tests; the core never asks.
    ZDataInput* GetIndependentInput() const { return mIndependentInput; }
    ZDataInput* CreateInput(unsigned int position);
    // Appends to the input list under its lock.
    void ListInput(ZDataInput* input);
    // This name has a second virtual overload, further down, that takes the input itself. A kind
    // that overrides one of them hides the other from calls made through the kind unless it brings
    // the base name in with a using declaration.
    virtual ZData::DataError::Enum ConnectInputToData(unsigned int position, const ZDataToken& token);
    virtual void DisconnectInputFromData(unsigned int position);
    virtual void AddAdapter(unsigned int position, ZDataAdapter* adapter);
    virtual bool ProcessAdapterToken(unsigned int position, const ZAdapterToken& token);
    // The answer comes back in the token and the bool says whether there is one, so look at the
    // result before reading the token.
    virtual bool QueryAdapterToken(unsigned int position, ZData::DataAdapterType::Enum type,
                                   ZAdapterToken& token) const;
    // Measurement and data set are changed through separate calls, each with its own identifier.
    // Both identifiers have the same type, so the compiler will not notice a source ID passed
    // where a set ID belongs.
    virtual void ChangeInputMeasurementConnection(unsigned int position, const ExperimentUID& sourceID);
    virtual void ChangeInputDataConnection(unsigned int position, const ExperimentUID& setID);
    virtual bool IsInputEmpty(unsigned int position) const;
    virtual bool IsInputDiscreteData(unsigned int position) const;
    virtual void LockInputDataSetTracking(unsigned int position);
    virtual void UnlockInputDataSetTracking(unsigned int position);
    virtual bool IsInputTrackingDataSets(unsigned int position) const;
    // Works on one input, whereas SetAllInputsTrackingModeForLatestDataSet also concerns the
    // bundle-wide mode that AreAllInputsUnlocked compares with 3.
    virtual void SetLatestDataSetTrackingModeForInput(unsigned int position, int mode);
    int GetLatestDataSetTrackingModeForInput(unsigned int position) const;
    virtual void SetAllInputsTrackingModeForLatestDataSet(int mode);
    int GetAllInputsTrackingModeForLatestDataSet() const { return mAllInputsTrackingMode; }
    virtual bool IsInputARunTrackedMeasurement(unsigned int position) const;
    virtual bool IsInputConnectedToDataSource(unsigned int position) const;
    virtual bool IsInputConnectedToData(unsigned int position) const;
    bool AtLeastOneInputConnectedToData() const;
    unsigned int GetMaxDataSizeOfAllInputs(bool nonPreview) const;
    bool AllInputFramesHaveCompleted() const;
    bool HasTimeIndependentMeasurement() const;
    // Works from the source it is given and not from what the input is now connected to, so a
    // choice can be made before the connection changes.
    ExperimentUID ChooseDataSetID(ZDataInput* input, ZData::IDataSource* source, const ExperimentUID& requested,
                                  bool noLatestFallback) const;
    ExperimentUID GetBestMatchDataSetIDForInput(const ZDataInput* input, ZData::IDataSource* source) const;
    // The first input, in order, whose data the repository matches with the
    // token under the criteria; null for a token of the null data source.
    ZDataInput* FindMatchingInput(const ZDataToken& token, ZData::MatchCriteria::Enum criteria) const;
    void KillAllStatistics();

    // ---- per-input properties ----
    virtual bool IsInputDataEditable(unsigned int position) const;
    virtual bool IsInputDataSortedAsceding(unsigned int position) const;
    // The bounds come back through min and max and the return value carries the outcome. Check the
    // code first and use the bounds after that.
    virtual ZData::DataError::Enum GetTypicalDataRangeForInput(unsigned int position, ZDataValue& min,
                                                               ZDataValue& max);
    virtual ZData::DataError::Enum GetDefaultDataRangeForInput(unsigned int position, ZDataValue& min,
                                                               ZDataValue& max);
    virtual ZData::DataError::Enum GetDataRangeForInput(unsigned int position, ZDataValue& min, ZDataValue& max,
                                                        bool& flag);
    virtual ZDataToken GetDataTokenForInput(unsigned int position) const;
    // A separate form for tokens that go into saved documents. Use it when writing state, since a
    // token that serves in the running session need not make sense once it is loaded again.
    virtual ZDataToken GetPersistableDataTokenForInput(unsigned int position) const;
    // Takes the input directly, for code that has one at hand and no position. It shares its name
    // with the virtual overload above, so overriding just one hides the other in the derived kind.
    virtual ZDataToken GetPersistableDataTokenForInput(const ZDataInput& input) const;
    // With includeRecoverable set, data that was deleted but can still come back may be reported
    // too. The flag has no default, so each caller of this overload has to decide.
    virtual ZDataToken GetDataTokenForInput(unsigned int position, bool includeRecoverable) const;
    virtual ZDataToken GetGeneralDataTokenForInput(unsigned int position) const;
    ZData::DataError::Enum SetUnitForInput(unsigned int position, ZData::UnitType::Enum unit);
    // Of the two setters only this one is virtual, so a kind that wants to act on a unit change
    // overrides the pointer form; the position form always runs the base code.
    virtual ZData::DataError::Enum SetUnitForInput(ZDataInput* input, ZData::UnitType::Enum unit);
    virtual ZData::UnitType::Enum GetCurrentUnitForInput(unsigned int position) const;
    // Gives the unit as text for display. It is not virtual, unlike the enum form above, and it
    // writes into the caller's string.
    void GetCurrentUnitForInput(unsigned int position, QString& text) const;
    virtual QString GetQualifiedSourceNameForInput(unsigned int position, ZData::NamingConventionID::Enum convention,
                                                   ZData::NamingQualifierMask::Enum mask) const;
    virtual QString GetQualifiedCustomNameForInput(unsigned int position, const QString& name,
                                                   ZData::NamingQualifierMask::Enum mask) const;
    virtual QString GetQualifiedUnitNameForInput(unsigned int position, ZData::NamingQualifierMask::Enum mask) const;
    virtual bool GetDataSymbolForInput(unsigned int position, ZDataSymbol& symbol) const;
    int GetSmoothingValueForInput(unsigned int position) const;

    // ---- number formatters ----
    virtual void SetNumberFormatterForInput(unsigned int position, const ZNumberFormatter& formatter);
    virtual ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned int position) const;
    virtual ZNumberFormatter GetDefaultNumberFormatterForInput(unsigned int position) const;
    virtual void SetDefaultNumberFormatterForInput(unsigned int position);
    virtual bool IsInputUsingDefaultFormatter(unsigned int position) const;

    // ---- statistics ----
    virtual ZStatisticsInfo GetStatistics(unsigned int position) const;
    void GetImmediateStats(unsigned int position, QList<ZPhysicalQuantity>& statistics);
    // Has no result to return, so the figures cannot be read from the call itself. Code that needs
    // them at once uses GetStatistics or GetImmediateStats.
    virtual void RequestStatisticsEvent(unsigned int position) const;
    virtual void RecalculateStats(unsigned int position) const;
    virtual void DisableBundleStatistics();
    virtual void DoNotCalculateStats(unsigned int position, bool doNot);
    virtual bool InputIsSingleValueType(unsigned int position) const;
    virtual bool InputIsMeasurementType(unsigned int position) const;

    // ---- error uncertainty of an input (nothing, 0 or an empty token past the last input) ----
    void InitializeUncertainty(unsigned int position);
    // The default getters stand apart from the plain ones so that what the source suggests can be
    // compared with, or put back in place of, what is set on the input.
    ZData::ErrorUncertaintyType::Enum GetDefaultErrorUncertaintyType(unsigned int position) const;
    // The type is an argument, so a default can be asked for before that type has been set on the
    // input.
    double GetDefaultErrorUncertainty(unsigned int position, ZData::ErrorUncertaintyType::Enum type,
                                      ZData::ErrorUncertaintyValue::Enum side) const;
    ZDataToken GetDefaultErrorUncertaintyDataToken(unsigned int position, ZData::ErrorUncertaintyValue::Enum side) const;
    ZData::ErrorUncertaintyType::Enum GetErrorUncertaintyType(unsigned int position) const;
    void SetErrorUncertaintyType(unsigned int position, ZData::ErrorUncertaintyType::Enum type);
    double GetErrorUncertainty(unsigned int position, ZData::ErrorUncertaintyValue::Enum side) const;
    void SetErrorUncertainty(unsigned int position, ZData::ErrorUncertaintyValue::Enum side, double value);
    ZDataToken GetErrorUncertaintyDataToken(unsigned int position, ZData::ErrorUncertaintyValue::Enum side) const;
    // A token without a data set gets the one the bundle picks for the error input.
    void SetErrorUncertaintyDataToken(unsigned int position, ZData::ErrorUncertaintyValue::Enum side,
                                      ZDataToken token);
    // The error's magnitude at an aligned row.
    double GetErrorUncertaintyValueAtIndexFromInput(unsigned int position, unsigned int row,
                                                    ZData::ErrorUncertaintyValue::Enum side) const;
    ZNumberFormatter GetNumberFormatterForInputError(unsigned int position) const;
    // The form with a side serves errors whose two sides come from different data and may need
    // different formats; the form above has no side to choose by.
    ZNumberFormatter GetNumberFormatterForInputError(unsigned int position,
                                                     ZData::ErrorUncertaintyValue::Enum side) const;
    void SetNumberFormatterForInputError(unsigned int position, ZNumberFormatter formatter);
    void SetErrorVisibility(unsigned int position, bool visible);
    bool GetErrorVisibility(unsigned int position) const;

    // ---- offsets and date-time ----
    ZData::DataError::Enum OffsetInputData(unsigned int position, double value);
    // Adds to the offset already there, so calling it twice moves the data twice, while repeating
    // OffsetInputData with the same value ends at the same offset.
    ZData::DataError::Enum OffsetInputDataByDelta(unsigned int position, double delta);
    virtual bool CanOffsetInputData(unsigned int position) const;
    virtual double GetCurrentOffsetValueForInput(unsigned int position) const;
    virtual bool IsInputConnectedToDateTime(unsigned int position) const;
    virtual double GetDateTimeToRelativeTimeConversion(unsigned int position) const;
    bool BothInputsAreDataParametersOrIndex() const;
    // The source newID takes the place of oldID in the inputs bound to it.
    virtual void ReplaceDataSource(const ExperimentUID& oldID, const ExperimentUID& newID, bool flag);

    // ---- typed access ----
    virtual ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned int position) const;
    // The access calls differ in the kind of source they look for, though several share a return
    // type. Choose by source type, which GetSourceTypeOfInput gives, since the compiler cannot
    // tell a sensor's measurement from a calculation's.
    virtual ZData::IDataMeasurement* GetSensorMeasurementAccess(unsigned int position) const;
    virtual ZData::IDataMeasurement* GetCalculationMeasurementAccess(unsigned int position) const;
    virtual ZData::IDataMeasurement* GetUserEnteredDataMeasurementAccess(unsigned int position) const;
    virtual ZData::IDataMeasurement* GetDataMeasurementAccess(unsigned int position) const;
    virtual ZData::ISingleValueDataSource* GetSingleValueAccess(unsigned int position) const;
    virtual ZData::IDataSource* GetDataSourceAccess(unsigned int position) const;
    virtual ZData::IDataInfo* GetInputDataInfo(unsigned int position) const;

    // ---- batches ----
    virtual void BeginBatchAdd();
    // Pairs with BeginBatchAdd. An unpaired begin would leave the bundle in its batch state, so
    // make sure that every path out of the adding code reaches this call.
    virtual void EndBatchAdd(bool suppressReset);

    // ---- alignment ----
    bool GetCompleteAlignmentInfo(unsigned int n, unsigned int& largest, unsigned int& total);
    // Throws ProgressCancelException when a progress handler cancels.
    virtual void CompleteAlignment(unsigned int n, bool showProgress);
    // Virtual, so that a kind can add its own reasons for aligning again to those of the base.
    virtual bool RequiresRealignment() const;
    unsigned int GetLastAlignedIndex() const { return mLastAlignedIndex; }
    // Read by the tests; the core never asks.
    unsigned int GetLastNotifiedIndex() const { return mLastNotifiedIndex; }
    // The count is kept in an atomic field because a worker thread reads it during aligning. It
    // can grow between two calls, so read it once and use that value for a whole loop.
    virtual unsigned int GetAlignedDataSize() const;
    unsigned int GetLastBundleAlignedIndex() const;
    int GetNumberOfTimeAlignedInputs() const;
    ZData::ZAlignmentMode::Enum GetCurrentAligningMode() const { return mCurrentAligningMode; }
    // Read by the tests; the core never asks.
    ZDataInput* GetAligningInput() const { return mAligningInput; }

    // ---- debugging diagram ----
    void ShowBundleDiagram(IDiagramScene* scene, unsigned int colour) const;
    void ShowBundlesDiagram(IDiagramScene* scene, const QList<ZData::IDataBundle*>& bundles,
                            const QList<unsigned int>& colours) const;
    // The bundle's item under parent at level, its inputs' adapter chains beneath it.
    void ConstructBundleDiagram(IDiagramScene* scene, IDiagramItem* parent, int level, unsigned int colour) const;
    // The in or out unit of the converter as the diagram names it; empty for a null adapter.
    static QString GetUnitConverterAdapterString(ZUnitConverterAdapter* adapter, bool inUnit);
    // Just sets the flag: the timer and the queued transactions are left as they are. Work queued
    // meanwhile is still there when ResumeAlignment is called, which also decides whether to
    // realign.
    void PauseAlignment() { mAlignmentPaused = true; }
    void ResumeAlignment(bool realign);
    double GetCurrentAligningInterval() override;
    double GetAligningSampleRate() override;
    ZDataInput* GetAligningInputForInterpolation() const;
    // Read by the tests; the core never asks.
    double GetAlignTimeBudget() const { return mAlignTimeBudget; }
    // A reference to the live queue of pointers. The entries belong to the bundle, and
    // ClearAligningTasks or a finishing pass can take them away, so do not hold on to them.
    const QList<AligningTransaction*>& GetAligningTasks() const { return mAligningTasks; }
    // Read by the tests; the core never asks.
    bool IsAlignTimerActive() const { return mAlignTimer.IsActive(); }
    bool IsTaskTimerActive() const { return mTaskTimer.IsActive(); }
    // Tests drive the pacing with their own clock; an empty clock restores the wall clock.
    void SetAlignClock(Clock clock);
    void ResetAlignment(ZData::BundleDataChangeAction::Enum action, ZData::DataValueChangeAction::Enum dataChange,
                        bool reportOldRows);
    void AddAligningTask(unsigned int start, unsigned int end, ZData::BundleDataChangeAction::Enum action,
                         ZData::DataValueChangeAction::Enum dataChange);
    // The full form adds the row to reset to and the flag bits. The short form has no way to give
    // them; in a transaction their defaults are kNone and 0, meaning no reset row and no flags.
    void AddAligningTask(unsigned int start, unsigned int end, ZData::BundleDataChangeAction::Enum action,
                         ZData::DataValueChangeAction::Enum dataChange, unsigned int resetTo, unsigned int flags);
    // The queue holds raw pointers, and emptying a QList of pointers frees none of the objects, so
    // the entries have to be deleted as well as removed.
    void ClearAligningTasks();
    void EndAligningData();
    void CompleteScheduledAlignement();
    // One tick of the alignment timer.
    void AlignData();
    void CancelInterpolationForInput(ZDataInput* input);
    ZDataSetAdapterAccessMode::Enum GetCurrentDataAccessMode() const;
    // Separate from the current mode because a pass may need to read data in another way than
    // callers do at that moment. Code that changes the mode for a pass has to put it back, which
    // SetAllInputsToCurrentDataAccessMode serves.
    ZDataSetAdapterAccessMode::Enum GetAlignmentDataAccessMode() const;
    void SetAllInputsDataAccessMode(ZDataSetAdapterAccessMode::Enum mode);
    void SetAllInputsToCurrentDataAccessMode();

    // ---- selections ----
    void SetSelectionScopeID(const ExperimentUID& scopeID);
    ExperimentUID GetSelectionScopeID() const { return mSelectionScopeID; }
    void SetScopeSelectionFlag(bool flag) { mScopeSelectionFlag = flag; }
    bool GetScopeSelectionFlag() const { return mScopeSelectionFlag; }
    ExperimentUID CreateSelection(unsigned int position);
    // Takes row indexes, while the next overload takes data values. Integer arguments pick this
    // one, so a value meant as data has to be wrapped in a ZDataValue first.
    ZSelection AddSelection(unsigned int position, unsigned int begin, unsigned int end);
    // The values are non-const references: temporaries are not accepted, and the caller's values
    // may come back changed.
    ZSelection AddSelection(unsigned int position, ZDataValue& begin, ZDataValue& end);
    ZSelection AddSelection(unsigned int position);
    void SetSelection(unsigned int position, ZSelection& selection);
    // With notify false a selection can be changed without an event, for callers that are
    // themselves answering one and would otherwise set off a further round.
    void UpdateSelection(unsigned int position, ZSelection& selection, bool notify);
    void DeleteSelection(unsigned int position, const ExperimentUID& selectionID);
    unsigned int GetNumberOfSelections(unsigned int position) const;
    ZSelectionList GetSelectionList(unsigned int position) const;
    bool IsDataManuallySelected(unsigned int dataIndex, unsigned int position) const;
    bool IsInputUsingSelections(unsigned int position) const;
    bool IsDataWithinSameSelectionSegment(ZDataToken token, const ExperimentUID& selectionID, unsigned int a,
                                                  unsigned int b) const;
    // The same for a bundle whose scope flag and scope are given, as a worker that no longer asks the bundle
    // has them: the scope's sets for the token, or the selection's own set.
    static bool IsDataWithinSameSelectionSegment(bool scoped, const ExperimentUID& scopeID, const ZDataToken& token,
                                                 const ExperimentUID& selectionID, unsigned int a, unsigned int b);
    void AddSelectionAdapterForInputs();
    ZSelectionSet* GetSelectionSetFromInput(ZDataInput& input) const;
    bool TimeValueIsSelected(ZDataInput* input, unsigned int row);
    // Static, so it works from the two selections alone and returns its result through begin and
    // end. The earlier state is needed too because rows that left the selection have changed just
    // as much as those that joined it.
    static void GetCombinedOrderedIndexes(unsigned int& begin, unsigned int& end, const ZSelection& now,
                                          const ZSelection& before);
    // Read by the tests; the core never asks.
    const ZSelection& GetCurrentSelection() const { return mCurrentSelection; }

    // ---- frames ----
    void SetFrameMode(ZData::FrameMode::Enum mode) override;
    ZData::FrameMode::Enum GetFrameMode() const override { return mFrameMode; }
    // Read by the tests; the core never asks.
    bool IsFrameComplete() const { return mFrameComplete; }
    // Kept apart from completeness because not running and complete are different things: a bundle
    // starts with complete true and in progress false.
    bool IsFrameInProgress() const { return mFrameInProgress; }

    // ---- tasks ----
    void AddBundleTask(BundleTask::Enum type, ZEventArgs* args);
    // Handles a single queue entry, so the timer handler decides how many run in one tick and the
    // engine thread gets control back in between.
    void PerformOneTask(BundleTask* task);
    // Read by the tests; the core never asks.
    int GetNumberOfQueuedTasks() const { return mTasks.size(); }

    // ---- persistence ----
    void Save(QDomElement& element);
    void Open(QDomElement& element);
    // Const and written for one input, so it can also store an input's state for recovery without
    // touching the rest of the bundle.
    void SaveInput(const ZDataInput* input, QDomElement& element) const;
    void OpenInput(ZDataInput* input, QDomElement& element);
    void SaveInputContext(unsigned int position, QDomElement& element);
    void RestoreInputContext(unsigned int position, QDomElement& element);

    // ---- connection, proxies ----
    virtual void ConnectInputToData(ZDataInput* input, ZData::IDataSource* source, const ExperimentUID& setID,
                                    bool useGivenSet, bool raiseEvents, bool replaced, bool flag);
    // Virtual, so a kind can attend to its own references to the input while the input still
    // exists. After the removal the later inputs have new positions.
    virtual void _RemoveDataInput(unsigned int position);
    void _RemoveAllDataInputs();
    virtual ZData::IDataSource* CreateIndependentMeasurement(ZData::IndependentMeasurementType::Enum kind);
    // Looks among the measurements the bundle already holds, so that inputs wanting the same kind
    // can share one instead of each making its own.
    ZData::IIndependentMeasurement* FindIndepedentMeasurementInList(ZData::IndependentMeasurementType::Enum kind) const;
    // Read by the tests; the core never asks.
    const QList<ZData::IIndependentMeasurement*>& GetIndependentMeasurements() const
    {
        return mIndependentMeasurements;
    }

    // ---- per-input data access and editing ----
    ZData::DataError::Enum GetDataFromInput(unsigned int position, unsigned int index,
                                                    ZDataValue& value) const;
    ZData::DataError::Enum GetDataFromInput(unsigned int position, unsigned int index,
                                                    ZStringValue& value) const;
    // The input's cells of count rows, as GetDataFromInput reads each.
    void ReadCellsFromInput(unsigned int position, unsigned int index, unsigned int count,
                            QVector<ZData::DataError::Enum>& codes, QVector<ZStringValue>& texts) const;
    // The cells and the range read of the values of the same rows, the input's read lock held throughout.
    ZData::DataError::Enum ReadCellsAndValuesFromInput(unsigned int position, unsigned int index, unsigned int count,
                                                       QVector<ZData::DataError::Enum>& codes,
                                                       QVector<ZStringValue>& texts,
                                                       QVector<ZDataValue>& values) const;
    // The input's block read (its read lock held while the sink runs).
    ZData::DataError::Enum ReadDataBlocksFromInput(unsigned int position, unsigned int index, unsigned int& count,
                                                   ZDataBlockSink& sink) const;
    // count is passed by reference and may come back smaller than what was asked for, as near the
    // end of the data. Go by the returned count and not by the requested one.
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned int position, unsigned int index,
                                                                unsigned int& count,
                                                                QVector<ZDataValue>& values) const;
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned int position, unsigned int index,
                                                                unsigned int& count,
                                                                QVector<ZStringValue>& values) const;
    ZData::DataError::Enum GetCurrentDataFromInput(unsigned int position, ZDataValue& value) const;
    ZData::DataError::Enum GetCurrentDataFromInput(unsigned int position, ZStringValue& value) const;
    unsigned int GetDataSizeForInput(unsigned int position) const;
    // Every value of valueInput where positionInput is at position, answered
    // through RaiseInterpolationCompletedEvent; the first request makes the controller.
    void RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum method, ZDataInput* valueInput,
                                             ZDataInput* positionInput, const ZDataValue& position);
    // For a request whose answer is no longer wanted. The controller may remain for the next
    // request; getting rid of it is the separate step below.
    void CancelInterpolatedValuesRequest();
    // The work of a queued DeleteInterpolationController task.
    void DeleteInterpolationController();
    // target is a copy, so it can be converted without affecting the caller. The match comes back
    // in four parts: as a value, as text, as its index, and with more as an extra mark; read them
    // after checking the code.
    ZData::DataError::Enum FindClosestDataValueInInput(unsigned int position, ZDataValue target, bool upward,
                                                               ZDataValue& value, ZStringValue& text,
                                                               unsigned int& index, bool& more) const;
    // The independent value goes along with the new one because a cell in a time-based set is
    // placed by both; an index alone would not say at which time the value belongs.
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned int position, unsigned int index,
                                                          const ZDataValue& independent, const ZDataValue& value);
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned int position, unsigned int index,
                                                          const ZDataValue& independent, const ZStringValue& value);
    // Inserting shifts the cells from index onward by one, unlike SetDataAtIndexForInput, which
    // writes over the cell. Indexes kept from before the call are out of step after an insertion.
    ZData::DataError::Enum InsertDataAtIndexForInput(unsigned int position, unsigned int index,
                                                             const ZDataValue& independent, const ZDataValue& value);
    ZData::DataError::Enum InsertDataAtIndexForInput(unsigned int position, unsigned int index,
                                                             const ZDataValue& independent,
                                                             const ZStringValue& value);
    // Clearing and deleting are different operations: clearing keeps the rows and empties them,
    // while DeleteDataRangeAtIndexForInput takes them out, so later rows move up.
    ZData::DataError::Enum ClearDataRangeAtIndexForInput(unsigned int position, unsigned int first,
                                                                 unsigned int last);
    ZData::DataError::Enum DeleteDataRangeAtIndexForInput(unsigned int position, unsigned int first,
                                                                  unsigned int last);
    // Takes the ranges of several inputs in one list, so that one user action can become one undo
    // step. Build the list with the PrepareBatchInfoList methods first.
    ZData::DataError::Enum DeleteData(const QList<ZData::ZInputBatchInfo>& batch);

    // ---- inclusion, exclusion and their reversal ----
    ZData::DataError::Enum ExcludeDataForInput(ZDataInput& input, unsigned int beginRow, unsigned int endRow,
                                               QVector<DataSetTransactionReversalRec>& records);
    // The records are added to the caller's vector and not pushed on the history here. Calling
    // this for several inputs with one vector and pushing once gives a single undo step for the
    // whole user action.
    ZData::DataError::Enum IncludeDataForInput(ZDataInput& input, unsigned int beginRow, unsigned int endRow,
                                               QVector<DataSetTransactionReversalRec>& records);
    ZData::DataError::Enum ExcludeSelectedDataForInput(ZDataInput& input,
                                                       QVector<DataSetTransactionReversalRec>& records);
    ZData::DataError::Enum IncludeAllDataForInput(ZDataInput& input, QVector<DataSetTransactionReversalRec>& records);
    ZData::DataError::Enum IncludeAllData();
    bool InputHasExcludedData(unsigned int position) const;
    bool AnyInputHasExcludedData() const;
    bool HasExcludedDataInRangeForInput(unsigned int position, unsigned int beginRow, unsigned int endRow) const;
    bool HasNonExcludedDataInRangeForInput(unsigned int position, unsigned int beginRow, unsigned int endRow) const;
    // Works on the include and exclude history alone. Deletions have their own stack and reversal,
    // so undoing an exclusion cannot bring back deleted data.
    ZData::DataError::Enum ReverseLastIncludeExcludeTransaction();
    ZData::DataError::Enum ReverseLastDeleteData();
    // Appends to a list the caller passes in, so calls for several inputs can share one list that
    // then goes to DeleteData in a single call.
    void PrepareBatchInfoListToDeleteSelectedDataForInput(ZDataInput* input, QList<ZData::ZInputBatchInfo>& list,
                                                          bool internalOnly);
    void PrepareBatchInfoListToDeleteExcludedDataForInput(ZDataInput* input, QList<ZData::ZInputBatchInfo>& list);
    // Pushes an entry of the records of one user action; nothing when there are none.
    void PushIncludeExcludeHistory(QVector<DataSetTransactionReversalRec>* records);
    // Read by the tests; the core never asks.
    int GetIncludeExcludeHistoryDepth() const { return mIncludeExcludeHistory.size(); }
    // Counts empty steps too, since PushDeleteHistory pushes even without records.
    // PushIncludeExcludeHistory skips those, so the two depths do not mean quite the same.
    int GetDeleteHistoryDepth() const { return mDeleteHistory.size(); }

    // ---- adapters ----
    static ZDataAdapter* CreateAdapterFromToken(const ZAdapterToken& token);
    // Takes the input and not its position, so it also works while positions are changing.
    // RemoveInputUnitConverter is its counterpart; a second converter in the chain would convert
    // the values twice.
    void InsertInputDefaultUnitConverter(ZDataInput& input);
    void RemoveInputUnitConverter(ZDataInput& input);
    void CheckDateTimeOffsetAdapter(ZDataInput& input);
    void InsertInputSelectionAdapter(ZDataInput& input, ZSelectionSet* set);
    void RemoveInputSelectionAdapter(ZDataInput& input);

    // ---- preview adapters ----
    void CheckPreviewAdaptersforInput(ZDataInput& input);
    void RemovePreviewAdapterForInput(ZDataInput& input);
    void RemoveAllPreviewAdapters();
    bool AllInputsHaveNoPreviewAdapters() const;

    // ---- recovery bookkeeping ----
    int GetCurrentListenerIndex(int mode, unsigned int inputIndex) const;
    // Suspending keeps the listener in the list so that RestoreCurrentListener can bring it back.
    // Use RemoveRecoverableListenerFromList when it is not to return.
    void SuspendCurrentListener(int mode, unsigned int inputIndex);
    void RestoreCurrentListener(int mode, unsigned int inputIndex);
    void RemoveRecoverableListenerFromList(const ZRecoverableDataListener& listener);
    void CheckForSelection(ZDataInput& input);
    // Read by the tests; the core never asks.
    const QList<ZRecoverableDataListener*>& GetRecoverableListeners() const { return mRecoverableListeners; }
    virtual void NotifyDataSourceChanged(ZDataInput& input, ZData::IDataSource* oldSource, bool replaced, bool flag);
    // The old data info is passed along because the input already shows the new set by the time of
    // this call. A kind overriding it should normally call the base version as well.
    virtual void NotifyDataSetChanged(ZDataInput& input, ZData::IDataInfo* oldInfo);

    // ---- manual sampling ----
    void SetAdapterManualSampleTargetValue(ZDataAddress address);

    // ---- snapshots ----
    // Saves what xInput and yInput show as a new pair of data sets (one id, in setID) of the
    // snapshot measurements of source, made on first use. xOffset is added to every x value;
    // a converter, when given, turns the shown values back into the source's base unit.
    ZData::DataError::Enum SaveSnapshotData(ExperimentUID& setID, ZData::MeasurementSnapshotType::Enum type,
                                            unsigned int number, const QString& setNameFormat, ZDataSource& source,
                                            double xOffset, const ZDataInput& yInput, const ZDataInput& xInput,
                                            const ZUnitConverter* yConverter, const ZUnitConverter* xConverter);

protected:
    // An offset of the input's set, absolute or added to its current offset.
    ZData::DataError::Enum OffsetInput(unsigned int position, double value, bool byDelta);
    // ---- hooks of the bundle kinds ----
    virtual void RaiseBundleDataChangedEvent(ZData::ZBundleDataChangedEventArgs& args) = 0;
    // Hook arguments are non-const references, so what a kind or its subscribers change in them is
    // visible to the code that raised the event.
    virtual void RaiseAlignmentProgressChangedEvent(ZData::ZProgressEventArgs& args) = 0;
    virtual void RaiseBaseUnitChangedEvent(ZDataInput& input, ZData::ZInputUnitChangedEventArgs& args) = 0;
    virtual void RaiseDefaultUnitChangedEvent(ZDataInput& input, ZData::ZInputUnitChangedEventArgs& args) = 0;
    virtual void RaiseInputTrackedNewDataSetEvent(ZData::ZInputDataSetChangedEventArgs& args) = 0;
    virtual void RaiseInputDataSetDeletedEvent(ZData::ZInputDataSetDeletedEventArgs& args) = 0;
    virtual void RaiseInputDataSetRecoveredEvent(ZData::ZInputDataSetChangedEventArgs& args) = 0;
    virtual void RaiseInputConnectedToDataSourceEvent(ZData::ZInputDataSourceChangedEventArgs& args) = 0;
    virtual void RaiseInputDisconnectedFromDataSourceEvent(ZData::ZInputDataSourceChangedEventArgs& args) = 0;
    virtual void RaiseInputConnectedToDataSetEvent(ZData::ZInputDataSetChangedEventArgs& args) = 0;
    virtual void RaiseInputDisconnectedFromDataSetEvent(ZData::ZInputDataSetChangedEventArgs& args) = 0;
    virtual void RaiseInputDataSourceDeletedEvent(ZData::ZInputDataSourceDeletedEventArgs& args) = 0;
    virtual void RaiseInputDataSourceRecoveredEvent(ZData::ZInputDataSourceChangedEventArgs& args) = 0;
    virtual void RaiseInputDataSourceChangingEvent(ZData::ZInputDataSourceTypeChangingEventArgs& args) = 0;
    virtual void RaiseInputDataSourceChangedEvent(ZData::ZInputDataSourceChangedEventArgs& args) = 0;
    virtual void RaiseInputDataSourceReplacedEvent(ZData::ZInputDataSourceReplacedEventArgs& args) = 0;
    virtual void RaiseInputDataSetChangedEvent(ZData::ZInputDataSetChangedEventArgs& args) = 0;
    virtual void RaiseStatisticsChanged(ZData::ZDataStatsEventArgs& args) = 0;
    virtual void RaiseInputNumberFormatterChangedEvent(ZData::ZInputNumberFormatterChangedEventArgs& args) = 0;
    virtual void RaiseInputAdapterChangedEvent(ZData::ZInputAdapterChangedEventArgs& args) = 0;
    virtual void RaiseErrorOptionsChangedEvent(ZData::ZErrorOptionsChangedEventArgs& args) = 0;
    // Passed by value, so the check works on its own copy and cannot alter the caller's selection.
    bool IsSelectionInList(ZSelection selection);
    virtual void RaiseSelectionAddedEvent(ZData::ZSelectionEventArgs& args) = 0;
    virtual void RaiseSelectionUpdatedEvent(ZData::ZSelectionUpdatedEventArgs& args) = 0;
    virtual void RaiseSelectionActivatedEvent(ZData::ZSelectionEventArgs& args) = 0;
    virtual void RaiseSelectionDeactivatedEvent(ZData::ZSelectionEventArgs& args) = 0;
    virtual void RaiseSelectionDeletedEvent(ZData::ZSelectionEventArgs& args) = 0;
    // Nothing here; the x/y kind keeps its selection attributes in line.
    virtual void UpdateSelections() {}
    virtual void RaiseInterpolationCompletedEvent(ZData::ZInterpolatedValuesResultArgs& args) = 0;

    // ---- alignment passes ----
    AligningTransaction* InitializeForAligningPass();
    // Matches rows by position and needs no time input. AlignDataByTime has a further choice,
    // interleaved, because inputs sampled at different times do not share their rows.
    void AlignDataByIndex(bool commonLength);
    void AlignDataByTime(bool interleaved, bool commonLength);
    // Brings mCurrentAligningMode in line with the requested mode and the inputs at hand. It has
    // to come before the choice between the two aligning methods, or a pass would run in a mode
    // that no longer fits.
    void CheckCurrentAlignmentMode();
    void CheckCurrentAligningInput();
    void PrepareTimeAlignedInputs();
    void CreateOrClearAllAlignedStorage();
    void RemoveAllAlignedStorage();
    // The interval of the aligning input (or the bundle's time input); 1 without either.
    double AligningInterval() const;
    // Takes the event as plain values, so the aligning code does not have to build the argument
    // object itself. Two value changes are passed, one for the bundle's rows and one for the
    // underlying data: edited data can add rows.
    void RaiseBundleDataChanged(unsigned int start, unsigned int end, unsigned int lastAligned,
                                ZData::DataValueChangeAction::Enum rowChange,
                                ZData::BundleDataChangeAction::Enum action,
                                ZData::DataValueChangeAction::Enum dataChange, bool flag, bool replaying);

    // ---- handlers ----
    void OnTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    // Runs on its own timer, apart from aligning, so queued tasks do not have to wait for a long
    // alignment to finish.
    void OnTaskTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void OnRepositoryStartedRecordingData(ZData::IRepository& repository, ZData::DataCollectionEventArgs& args);
    void OnRepositoryStoppedRecordingData(ZData::IRepository& repository, ZData::DataCollectionEventArgs& args);
    void OnManualSamplingTargetsChanged(ZData::IRepository& repository,
                                        const ZData::ManualSamplingTargetsChangedEventArgs& args);
    // The source reports its own deletion, so its pointer has to leave mIndependentMeasurements
    // here; a later search through the list would otherwise use a dead object.
    void OnIndependentMeasurementDeleted(ZData::IDataSource& source, ZData::ZDataSourceDeletedEventArgs& args);
    void OnInterpolationCompleted(ZInterpolationController& controller, ZData::ZInterpolatedValuesResultArgs& args);
    // The controller asks for this from within its own code, so deleting it at once would destroy
    // an object that is still running. A queued DeleteInterpolationController task does it later.
    void OnInterpolationControllerRequestDeletion(ZInterpolationController& controller);
    void OnSelectionScopeAdded(ZSelectionScope& scope, ZData::ZSelectionEventArgs& args);
    void OnSelectionScopeUpdated(ZSelectionScope& scope, ZData::ZSelectionUpdatedEventArgs& args);
    void OnSelectionScopeActivationChanged(ZSelectionScope& scope, ZData::ZSelectionEventArgs& args);
    void OnSelectionScopeDeleted(ZSelectionScope& scope, ZData::ZSelectionEventArgs& args);
    // The set handlers mirror the scope handlers above. Both lead to the shared selection helpers,
    // which get a null set when the event came from a scope.
    void OnSelectionAdded(ZSelectionSet& set, ZData::ZSelectionEventArgs& args);
    void OnSelectionUpdated(ZSelectionSet& set, ZData::ZSelectionUpdatedEventArgs& args);
    void OnSelectionActivationChanged(ZSelectionSet& set, ZData::ZSelectionEventArgs& args);
    void OnSelectionDeleted(ZSelectionSet& set, ZData::ZSelectionEventArgs& args);

    // ---- helpers ----
    void ApplyPreviewToken(ZDataInput& input, const ZAdapterToken& token);
    // Lets go of all independent measurements held in the list. Inputs still connected to one of
    // them would keep a stale source, so they have to be disconnected first.
    void ReleaseIndependentMeasurements();
    ZData::IIndependentMeasurement* FindIndependentProxy(ZData::IDataSource* source) const;
    // Cancels the controller's request, stops listening to it and deletes it.
    void ReleaseInterpolationController();
    // Subscribing and unsubscribing are paired: a controller that outlived its subscription to a
    // deleted bundle would call into freed memory.
    void SubscribeInterpolationController();
    void UnsubscribeInterpolationController();
    void DeleteUndoHistories();
    void UnsubscribeSelectionScope();

    // ---- recovery, undo stacks and selection tasks: helpers ----
public:
    // The input at that position went: its listeners go, those of later inputs move down one.
    void RenumberRecoverableListeners(unsigned int removedPosition);

protected:
    // A document with one "BundleInputSaveState" element holding the input; the caller owns it.
    QDomDocument* SaveInputState(const ZDataInput& input) const;
    // Counterpart of SaveInputState. It takes the listener because the listener outlives the
    // input's connection and carries what is needed to put it back.
    void RestoreInputState(ZDataInput& input, const ZRecoverableDataListener& listener);
    // Null when inputs were removed meanwhile and the listener's position is past the end.
    ZDataInput* InputOfListener(const ZRecoverableDataListener& listener) const;
    void AddRecoverableListener(ZRecoverableDataListener* listener);
    // Static and given the stack as an argument, so the one routine serves both the delete and the
    // include/exclude history.
    static void PushHistory(QVector<DataSetTransactionReversal*>& history,
                            QVector<DataSetTransactionReversalRec>* records);
    // Pushed also when the records are empty.
    void PushDeleteHistory(QVector<DataSetTransactionReversalRec>* records);
    // The task runs after this call has returned, when args may be gone, so whatever the task
    // needs has to be copied while queuing. begin and end likewise fix the affected rows as they
    // are now.
    void QueueSelectionTask(BundleTask::Enum type, BundleSelectionEvent::Enum event, unsigned int begin,
                            unsigned int end, const ZData::ZSelectionEventArgs& args);
    // set is null for the scope's events.
    void SelectionAdded(ZSelectionSet* set, ZData::ZSelectionEventArgs& args);
    void SelectionUpdated(ZSelectionSet* set, ZData::ZSelectionUpdatedEventArgs& args);
    void SelectionActivationChanged(ZData::ZSelectionEventArgs& args);
    void QueueSelectionDeleted(ZData::ZSelectionEventArgs& args);

    ZTimer mTaskTimer;
    // Entries are raw pointers, added by AddBundleTask and worked off one at a time. Their order
    // is the order in which the changes happened.
    QList<BundleTask*> mTasks;
    ExperimentUID mSelectionScopeID;
    bool mScopeSelectionFlag = false;
    // Null until the first interpolation request and again after the controller is deleted, so
    // each use has to test it.
    ZInterpolationController* mInterpolationController = nullptr;
    ExperimentUID mBundleID;
    // Has no initialiser of its own, so the constructor has to set it before any alignment by
    // time.
    double mTimeTolerance;
    // The index in this list is the position used throughout the class. Taking an entry out
    // changes the position of all later ones, and the recovery listeners have to be renumbered to
    // match.
    QList<ZDataInput*> mInputs;
    // Another thread may ask about inputs by position (IsInputUsingSelections,
    // GetDataSourceAccess, GetDataTokenForInput) while this thread adds and
    // removes them: those questions hold it for reading, and an input leaves
    // the list under it for writing before it is deleted.
    mutable ZReadWriteLock mInputListLock;
    // Points at an input without owning it. It has to be cleared or moved when that input goes, or
    // it would dangle.
    ZDataInput* mIndependentInput = nullptr;
    QList<ZData::IIndependentMeasurement*> mIndependentMeasurements;
    int mGenericTokenMode = 1;
    int mXYPreviewMode = 0;
    ZData::FrameMode::Enum mFrameMode = ZData::FrameMode::Off;
    bool mFrameComplete = true;
    bool mFrameInProgress = false;
    // Starts at 3, the value AreAllInputsUnlocked tests for.
    int mAllInputsTrackingMode = 3;
    bool mBatchAdding = false;
    bool mRemovingAllInputs = false;
    bool mPreviewEnabled = false;
    bool mKeepPreviewsWithTimeInput = false;
    unsigned int mPreviewSize = 0;
    CollectionState mCollectionState;
    ZDataAddress mManualSampleTarget;
    ZData::ZAlignmentMode::Enum mAlignmentMode = ZData::ZAlignmentMode::Index;
    // Kept apart from mAlignmentMode so that the user's choice survives while the passes have to
    // work in another mode. Both start as Index.
    ZData::ZAlignmentMode::Enum mCurrentAligningMode = ZData::ZAlignmentMode::Index;
    int mAlignedLengthMode = 1;
    ZTimer mAlignTimer;
    ZHighResolutionTimer mAlignStopwatch;
    Clock mAlignClock;
    // In milliseconds, starting at the minimum of 10. It is a member because the pacing carries
    // over from one pass to the next.
    double mAlignTimeBudget = sMinAlignProcessingTime;
    // Read by the nearest-point worker while the bundle aligns.
    std::atomic<unsigned int> mAlignedDataSize{0};
    int mNumberOfTimeAlignedInputs = 0;
    bool mAligning = false;
    bool mAlignmentPaused = false;
    bool mAlignmentComplete = true;
    // The last row reported and the last row aligned are tracked separately, so aligned rows can
    // wait to be announced together. Both are kNone when there is no such row; 0 would claim that
    // the first row is done.
    unsigned int mLastNotifiedIndex = kNone;
    unsigned int mLastAlignedIndex = kNone;
    // Borrowed from mInputs, so it must not outlive the input's removal.
    ZDataInput* mAligningInput = nullptr;
    // Owning raw pointers, worked in queue order. An entry can stay here over several passes, with
    // its progress kept in the entry itself.
    QList<AligningTransaction*> mAligningTasks;
    bool mDataAccessDuringReplay = false;
    bool mDestroying = false;
    QList<ZRecoverableDataListener*> mRecoverableListeners;
    bool mRespondToNewDataSets = true;
    bool mRespondToManualSampling = true;
    bool mRespondToNewCalibrationRunsOnly = false;
    bool mConnecting = false;
    bool mInformationOnly = false;
    bool mStatisticsDisabled = false;
    ZSelection mCurrentSelection;
    // Two stacks, one for each undo command. They hold pointers because DataSetTransactionReversal
    // cannot be copied, so the entries have to be deleted one by one, as DeleteUndoHistories is
    // there to do.
    QVector<DataSetTransactionReversal*> mDeleteHistory;
    QVector<DataSetTransactionReversal*> mIncludeExcludeHistory;
    // Not owned, and null after BundleHasBeenReleased. Every call to the owner has to allow for
    // that.
    ZData::IDataBundleOwner* mOwner;
    bool mInitialCleanupDone = false;
    bool mInputsRemoved = false;
    bool mReplayingChange = false;
    bool mPreviewKeptChange = false;
    bool mRepositoryRemovingAllSources = false;
};
