/*
 * Gives the owner of a bundle of aligned inputs one abstract interface for its state, row reads,
 * per-input settings, alignment, selections and change events. Most operations name an input by
 * index, and the data reads add a row. The block and cell reads have default bodies built on the
 * pure virtual reads, so a kind gets them by implementing the single and range reads and overrides
 * them where it can do better. Events are public members, and whether a raise goes out is settled
 * by ShouldRaise. The caller passes in the suppression state, because this class does not hold it.
 */
#pragma once

#include "Bundles/ZBundleEventArgs.h"
#include "Bundles/ZBundleTypes.h"
#include "Enumerations/ZDataError.h"
#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZDataNotifications.h"
#include "Events/ZEvent.h"
#include "Formatting/ZNumberFormatter.h"
#include "Identifiers/ExperimentUID.h"
#include "Quantities/ZPhysicalQuantity.h"
#include "Selections/ZSelection.h"
#include "Sources/ZDataSourceTypes.h"
#include "Statistics/ZAdapterToken.h"
#include "Statistics/ZStatisticsInfo.h"
#include "Symbols/ZDataSymbol.h"
#include "Tokens/ZDataToken.h"
#include "Units/ZUnitType.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"
#include "Xml/ISavable.h"

#include <QList>
#include <QString>
#include <QVector>

// Only pointers and references to these types appear below, so declarations are enough here. Code
// that calls through one needs its full header, as the default block read does for the sink.
class IDiagramScene;
class ZDataAdapter;
class ZDataBlockSink;

namespace ZData {

// These are declared inside ZData, unlike the three above. Declared at global scope they would be
// different types, and the accessors below would not return what the kinds implement.
class IDataInfo;
class IDataMeasurement;
class IDataSource;
class ISingleValueDataSource;

// A bundle of aligned inputs as its owner sees it. The events live here so
// that a subscriber reaches them through the interface pointer alone; each is
// raised with the interface as sender. The bundle kinds implement the
// operations, most of them by forwarding to the bundle base.
class IDataBundle : private ISavable
{
public:
    using Index = ZInputIndex;

    // Overrides the virtual destructor of ISavable, so deleting a kind through an IDataBundle
    // pointer runs the kind's own destructor.
    ~IDataBundle() override = default;
    // The ISavable base is private, so outside code cannot convert a bundle to ISavable. Declaring
    // Save and Open again as public keeps both callable through this interface.
    void Save(QDomElement& element) override = 0;
    void Open(QDomElement& element) override = 0;

    // Bundle state.
    virtual ExperimentUID GetBundleID() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual bool IsDiscreteData() const = 0;
    virtual ZAlignmentMode::Enum GetAlignmentMode() const = 0;
    virtual void SetAlignmentMode(ZAlignmentMode::Enum mode) = 0;
    // A plain int, as is the generic token mode, where the alignment mode is an enum. The compiler
    // will not notice a value meant for the other setter.
    virtual int GetRealignmentMode() const = 0;
    virtual void SetRealignmentMode(int mode) = 0;
    virtual int GetGenericTokenMode() const = 0;
    virtual void SetGenericTokenMode(int mode) = 0;
    virtual bool ContainsMatch(const ZDataToken& token, MatchCriteria::Enum criteria) const = 0;
    // The token is a non-const reference, so the caller's own token may be changed while the
    // bundle stays const. Pass a copy if the original is still needed.
    virtual bool SyncTokenUnit(ZDataToken& token) const = 0;
    virtual void SetLockAllInputs(bool lock) = 0;
    virtual bool IsTrackingLatestDataSet() const = 0;

    // Responses.
    virtual void RespondToNewDataSets(bool respond) = 0;
    virtual void RespondToManualSampling(bool respond) = 0;
    virtual void RespondToNewCalibrationRunsOnly(bool respond) = 0;
    virtual bool GetRespondToNewDataSets() const = 0;
    virtual bool GetRespondToManualSampling() const = 0;
    virtual bool IsChangeFromReplayTransition() const = 0;
    virtual bool GetPreviewAdaptersRemoved() const = 0;
    virtual void SetInformationOnly(bool informationOnly) = 0;
    virtual bool IsInformationOnly() const = 0;
    // The size is unsigned, so a negative int turns into a huge one: with 32 bits, -1 arrives as
    // 4294967295.
    virtual void SetPreviewWindowSize(unsigned int size) = 0;
    virtual unsigned int GetPreviewWindowSize() const = 0;
    virtual void SetUsePreviewData(bool use) = 0;
    virtual bool GetUsePreviewData() const = 0;
    virtual void SetPreviewAdapterOption(bool option) = 0;
    virtual bool GetPreviewAdapterOption() const = 0;
    virtual void SetDataAccessDuringReplay(bool access) = 0;
    virtual bool GetDataAccessDuringReplay() const = 0;
    virtual bool IsActivelyCollectingData() const = 0;
    virtual bool IsActivelyReplayingData() const = 0;

    // Values at aligned rows.
    virtual DataError::Enum GetDataFromInput(Index input, unsigned int row, ZDataValue& value) const = 0;
    // The type of the out argument picks the overload: a ZDataValue asks for the value, a
    // ZStringValue for its text. The default ReadCellsFromInput calls this one once per row.
    virtual DataError::Enum GetDataFromInput(Index input, unsigned int row, ZStringValue& value) const = 0;
    // The count is a copy: read the vector's length for what was read.
    virtual DataError::Enum GetDataRangeAtIndexFromInput(Index input, unsigned int row, unsigned int count,
                                                         QVector<ZDataValue>& values) const = 0;
    // The text form of the range read. Its count is by value too, so a short read shows in the
    // length of the vector and not in count.
    virtual DataError::Enum GetDataRangeAtIndexFromInput(Index input, unsigned int row, unsigned int count,
                                                         QVector<ZStringValue>& values) const = 0;
    // The values of count rows from row, handed to sink in blocks in row order; count becomes how many were
    // handed over. This default hands over what the range read gives, as one block.
    virtual DataError::Enum ReadDataBlocksFromInput(Index input, unsigned int row, unsigned int& count,
                                                    ZDataBlockSink& sink) const;
    // The texts of count rows from row as GetDataFromInput reads each: codes[k]
    // and texts[k] for row + k. This default reads them one at a time.
    virtual void ReadCellsFromInput(Index input, unsigned int row, unsigned int count,
                                    QVector<DataError::Enum>& codes, QVector<ZStringValue>& texts) const
    {
        // Both vectors get their length before the loop, because indexing a QVector does not grow
        // it. A count of 0 empties both and reads nothing. The casts limit count to what an int
        // can hold.
        codes.resize(int(count));
        // Elements already in a reused vector survive a resize, so codes[k] decides whether
        // texts[k] holds the result of this read.
        texts.resize(int(count));
        // A failing row does not end the loop; its code goes into its own slot and the next row is
        // read. With row 5 and count 3, slots 0, 1 and 2 stand for rows 5, 6 and 7.
        for (unsigned int k = 0; k < count; ++k)
            codes[int(k)] = GetDataFromInput(input, row + k, texts[int(k)]);
    }
    // ReadCellsFromInput, and the values of the same rows as GetDataRangeAtIndexFromInput reads them, with
    // its code: where the texts were formatted from one range read of all count rows, that read's values
    // are handed out instead of being read (and parsed from text) again. This default makes both reads.
    virtual DataError::Enum ReadCellsAndValuesFromInput(Index input, unsigned int row, unsigned int count,
                                                        QVector<DataError::Enum>& codes,
                                                        QVector<ZStringValue>& texts,
                                                        QVector<ZDataValue>& values) const
    {
        // Failures of single cells are found in codes, while the returned code belongs to the
        // range read alone. An error can therefore come back beside usable texts, and values may
        // be shorter than codes and texts, which the default cell read sizes to count.
        ReadCellsFromInput(input, row, count, codes, texts);
        return GetDataRangeAtIndexFromInput(input, row, count, values);
    }
    // Rows at or beyond it have no data.
    virtual unsigned int GetAlignedDataSize() const = 0;
    // Not a substitute for GetAlignedDataSize as a row limit: the reads above take aligned rows,
    // and those end at the aligned size.
    virtual unsigned int GetDataSizeForInput(Index input) const = 0;
    // The target is a copy, while value, text, row and exact are references for the results. One
    // search thus delivers the point, its text and its row together, with no second read by row.
    // Check the returned code before using them.
    virtual DataError::Enum FindClosestDataValueInInput(Index input, ZDataValue target, bool atOrAfter,
                                                        ZDataValue& value, ZStringValue& text, unsigned int& row,
                                                        bool& exact) const = 0;

    // Inputs.
    virtual void BeginBatchAdd() = 0;
    virtual void EndBatchAdd(bool flag) = 0;
    // All ones where the kind's inputs are fixed.
    virtual Index AddDataInput(const ZDataToken& token) = 0;
    virtual void RemoveDataInput(Index input) = 0;
    virtual unsigned int GetNumberOfInputs() const = 0;
    virtual DataError::Enum ConnectInputToData(Index input, const ZDataToken& token) = 0;
    virtual void DisconnectInputFromData(Index input) = 0;
    // The signature does not say who deletes the adapter. Settle that from the kind's
    // implementation before freeing the pointer or giving it to a second input.
    virtual void AddAdapter(Index input, ZDataAdapter* adapter) = 0;
    virtual bool ProcessAdapterToken(Index input, const ZAdapterToken& token) = 0;
    // The adapter is picked by its type, for example UnitConverter, and the answer arrives in
    // token. Test the returned bool before reading it.
    virtual bool QueryAdapterToken(Index input, DataAdapterType::Enum type, ZAdapterToken& token) const = 0;
    // Takes the ID of a source, and the next operation that of a data set. Both are plain
    // ExperimentUIDs, so the compiler cannot catch one passed for the other.
    virtual void ChangeInputMeasurementConnection(Index input, const ExperimentUID& sourceID) = 0;
    virtual void ChangeInputDataConnection(Index input, const ExperimentUID& dataSetID) = 0;
    virtual bool IsInputEmpty(Index input) const = 0;
    virtual bool IsInputDiscreteData(Index input) const = 0;
    virtual void LockInputDataSetTracking(Index input) = 0;
    virtual void UnlockInputDataSetTracking(Index input) = 0;
    virtual bool IsInputTrackingDataSets(Index input) const = 0;
    virtual void SetLatestDataSetTrackingModeForInput(Index input, InputLatestDataSetTrackingMode::Enum mode) = 0;
    virtual InputLatestDataSetTrackingMode::Enum GetLatestDataSetTrackingModeForInput(Index input) const = 0;
    virtual void SetAllInputsTrackingModeForLatestDataSet(InputLatestDataSetTrackingMode::Enum mode) = 0;
    // One value for the whole bundle, so it cannot describe inputs whose modes differ. Ask
    // GetLatestDataSetTrackingModeForInput for those.
    virtual InputLatestDataSetTrackingMode::Enum GetAllInputsTrackingModeForLatestDataSet() const = 0;
    virtual bool IsInputARunTrackedMeasurement(Index input) const = 0;
    virtual bool IsInputConnectedToDataSource(Index input) const = 0;
    virtual bool IsInputConnectedToData(Index input) const = 0;
    virtual bool IsInputDataEditable(Index input) const = 0;
    virtual bool IsInputDataSortedAsceding(Index input) const = 0;

    // Ranges, tokens, units, names.
    virtual DataError::Enum GetTypicalDataRangeForInput(Index input, ZDataValue& min, ZDataValue& max) = 0;
    // The three range reads are not const, so code holding a const bundle cannot call them.
    virtual DataError::Enum GetDefaultDataRangeForInput(Index input, ZDataValue& min, ZDataValue& max) = 0;
    // Emptiness is reported apart from the error code, so an input without data can be told from a
    // failed read. Look at both before using min and max.
    virtual DataError::Enum GetDataRangeForInput(Index input, ZDataValue& min, ZDataValue& max, bool& isEmpty) = 0;
    virtual ZDataToken GetDataTokenForInput(Index input) const = 0;
    virtual ZDataToken GetPersistableDataTokenForInput(Index input) const = 0;
    // A second pure virtual rather than a default argument, so a kind has to implement both forms.
    virtual ZDataToken GetDataTokenForInput(Index input, bool flag) const = 0;
    virtual ZDataToken GetGeneralDataTokenForInput(Index input) const = 0;
    virtual void SetUnitForInput(Index input, UnitType::Enum unit) = 0;
    virtual UnitType::Enum GetCurrentUnitForInput(Index input) const = 0;
    // Delivers the name of the unit through unitName in the same call that returns the unit.
    virtual UnitType::Enum GetCurrentUnitForInput(Index input, QString& unitName) const = 0;
    virtual QString GetQualifiedSourceNameForInput(Index input, NamingConventionID::Enum convention,
                                                   NamingQualifierMask::Enum mask) const = 0;
    virtual QString GetQualifiedCustomNameForInput(Index input, const QString& name,
                                                   NamingQualifierMask::Enum mask) const = 0;
    virtual QString GetQualifiedUnitNameForInput(Index input, NamingQualifierMask::Enum mask) const = 0;
    virtual bool GetDataSymbolForInput(Index input, ZDataSymbol& symbol) const = 0;
    virtual unsigned int GetSmoothingValueForInput(Index input) const = 0;

    // Number formats and statistics.
    virtual void SetNumberFormatterForInput(Index input, const ZNumberFormatter& formatter) = 0;
    // Returned by value, so a change made to the result has to go back through
    // SetNumberFormatterForInput to reach the input.
    virtual ZNumberFormatter GetCurrentNumberFormatterForInput(Index input) const = 0;
    virtual ZNumberFormatter GetDefaultNumberFormatterForInput(Index input) const = 0;
    // Takes no formatter, so a caller cannot install a new default with it; only the input is
    // chosen.
    virtual void SetDefaultNumberFormatterForInput(Index input) = 0;
    virtual bool IsInputUsingDefaultFormatter(Index input) const = 0;
    virtual ZStatisticsInfo GetStatistics(Index input) const = 0;
    virtual bool GetImmediateStats(Index input, QList<ZPhysicalQuantity>& statistics) = 0;
    // Returns nothing, so a caller has to listen for the outcome. StatisticsChangedEvent is
    // dropped while events are suppressed, so do not block on its arrival.
    virtual void RequestStatisticsEvent(Index input) const = 0;
    virtual void RecalculateStats(Index input) const = 0;
    virtual void DisableBundleStatistics() = 0;
    // The flag is a negation: true asks for no calculation, false allows it again.
    virtual void DoNotCalculateStats(Index input, bool doNot) = 0;
    virtual bool InputIsSingleValueType(Index input) const = 0;
    virtual bool InputIsMeasurementType(Index input) const = 0;

    // Offsets.
    virtual void OffsetInputData(Index input, double offset) = 0;
    virtual void OffsetInputDataByDelta(Index input, double delta) = 0;
    virtual bool CanOffsetInputData(Index input) const = 0;
    virtual double GetCurrentOffsetValueForInput(Index input) const = 0;

    // Sources.
    virtual bool IsInputConnectedToDateTime(Index input) const = 0;
    virtual double GetDateTimeToRelativeTimeConversion(Index input) const = 0;
    virtual DataSourceType::Enum GetSourceTypeOfInput(Index input) const = 0;
    // The accessors from here to GetInputDataInfo return raw pointers, so test each result for
    // null. Fetch it again after a source change instead of keeping it, since the input may then
    // have another source.
    virtual IDataMeasurement* GetSensorMeasurementAccess(Index input) const = 0;
    virtual IDataMeasurement* GetCalculationMeasurementAccess(Index input) const = 0;
    virtual IDataMeasurement* GetUserEnteredDataMeasurementAccess(Index input) const = 0;
    virtual IDataMeasurement* GetDataMeasurementAccess(Index input) const = 0;
    virtual ISingleValueDataSource* GetSingleValueAccess(Index input) const = 0;
    virtual IDataSource* GetDataSourceAccess(Index input) const = 0;
    virtual IDataInfo* GetInputDataInfo(Index input) const = 0;
    virtual void SaveInputContext(Index input, QDomElement& element) = 0;
    virtual void RestoreInputContext(Index input, QDomElement& element) = 0;

    // Error uncertainty.
    virtual void InitializeUncertainty(Index input) = 0;
    // The result is a bare double without an error code, so a bad row cannot be recognised from
    // the return type. Check the row before the call.
    virtual double GetErrorUncertaintyValueAtIndexFromInput(Index input, unsigned int row,
                                                            ErrorUncertaintyValue::Enum side) const = 0;
    virtual double GetDefaultErrorUncertainty(Index input, ErrorUncertaintyType::Enum type,
                                              ErrorUncertaintyValue::Enum side) const = 0;
    virtual double GetErrorUncertainty(Index input, ErrorUncertaintyValue::Enum side) const = 0;
    // Sets one side per call, so giving several sides the same value takes a call for each.
    virtual void SetErrorUncertainty(Index input, ErrorUncertaintyValue::Enum side, double value) = 0;
    virtual ZDataToken GetErrorUncertaintyDataToken(Index input, ErrorUncertaintyValue::Enum side) const = 0;
    virtual void SetErrorUncertaintyDataToken(Index input, ErrorUncertaintyValue::Enum side, ZDataToken token) = 0;
    virtual ZDataToken GetDefaultErrorUncertaintyDataToken(Index input, ErrorUncertaintyValue::Enum side) const = 0;
    virtual ErrorUncertaintyType::Enum GetDefaultErrorUncertaintyType(Index input) const = 0;
    virtual ErrorUncertaintyType::Enum GetErrorUncertaintyType(Index input) const = 0;
    virtual void SetErrorUncertaintyType(Index input, ErrorUncertaintyType::Enum type) = 0;
    virtual ZNumberFormatter GetNumberFormatterForInputError(Index input) const = 0;
    virtual ZNumberFormatter GetNumberFormatterForInputError(Index input, ErrorUncertaintyValue::Enum side) const = 0;
    // There is no side argument, although the getter above can be asked for one side. A single
    // call therefore cannot give the sides different formats.
    virtual void SetNumberFormatterForInputError(Index input, ZNumberFormatter formatter) = 0;
    virtual void SetErrorVisibility(Index input, bool visible) = 0;
    virtual bool GetErrorVisibility(Index input) const = 0;

    // Alignment.
    virtual void PauseAlignment() = 0;
    virtual void ResumeAlignment(bool realign) = 0;
    // Only limit goes in; largest and sum are references through which the figures come back.
    virtual void GetCompleteAlignmentInfo(unsigned int limit, unsigned int& largest, unsigned int& sum) = 0;
    // Takes a limit of the same type as GetCompleteAlignmentInfo, so the figures can be asked for
    // first. AlignmentProgressChangedEvent is not among the events that suppression drops.
    virtual void CompleteAlignment(unsigned int limit, bool reportProgress) = 0;
    virtual bool IsAlignmentComplete() const = 0;
    // An index and not a count: a result of 9 means the tenth row.
    virtual unsigned int GetLastAlignedIndex() const = 0;
    virtual void ShowBundleDiagram(IDiagramScene* scene, Index input) const = 0;
    virtual void ShowBundlesDiagram(IDiagramScene* scene, const QList<IDataBundle*>& bundles,
                                    const QList<unsigned int>& inputs) const = 0;

    // Selections and frames.
    virtual void SetSelectionScopeID(const ExperimentUID& scopeID) = 0;
    virtual bool IsSelectionInList(ZSelection selection) = 0;
    virtual ZSelection AddSelection(Index input, unsigned int first, unsigned int last) = 0;
    // The limits are non-const references, so temporaries do not bind and the caller's variables
    // may come back changed. Copy them first if the original limits still matter.
    virtual ZSelection AddSelection(Index input, ZDataValue& from, ZDataValue& to) = 0;
    virtual ZSelection AddSelection(Index input) = 0;
    // The selection is a non-const reference, so it has to be a variable of the caller's and may
    // be written to.
    virtual void UpdateSelection(Index input, ZSelection& selection, bool notify) = 0;
    // Goes by the selection's ID and not by a position in GetSelectionList, so callers need to
    // keep no index into that list.
    virtual void DeleteSelection(Index input, const ExperimentUID& selectionID) = 0;
    virtual bool AnyInputHasSelections() const = 0;
    virtual unsigned int GetNumberOfSelections(Index input) const = 0;
    virtual ZSelectionList GetSelectionList(Index input) const = 0;
    virtual bool IsDataManuallySelected(Index input, unsigned int row) const = 0;
    virtual bool IsInputUsingSelections(Index input) const = 0;
    virtual ExperimentUID GetSelectionScopeID() const = 0;
    // The current row comes before the previous one, and both are unsigned int, so swapping them
    // still compiles.
    virtual bool IsDataWithinSameSelectionSegment(ZDataToken token, const ExperimentUID& selectionID,
                                                  unsigned int current, unsigned int previous) const = 0;
    virtual void SetUseSelectionScope(bool use) = 0;
    virtual bool GetUseSelectionScope() const = 0;
    virtual void AddSelectionAdapterForInputs() = 0;
    virtual void SetFrameMode(FrameMode::Enum mode) = 0;
    // Returns the enum that SetFrameMode takes. IBundleDetail declares a getter of this type as
    // GetFrameMode, so a class implementing both interfaces has to supply both names.
    virtual FrameMode::Enum GetBurstMode() const = 0;

    // 0 one input, 1 x/y, 2 n inputs, 3 spectrum, 4 curve fit, 5 histogram.
    virtual int GetBundleType() const = 0;

    // Not on the drop list, so subscribers hear of the deletion even while events are suppressed
    // and can let go of their pointers to the bundle.
    ZEvent<IDataBundle&, ZDataBundleDeletedEventArgs&> DataBundleDeletedEvent;
    ZEvent<IDataBundle&, ZInputDataSourceDeletedEventArgs&> InputDataSourceDeletedEvent;
    ZEvent<IDataBundle&, ZInputDataSourceTypeChangingEventArgs&> InputDataSourceChangingEvent;
    ZEvent<IDataBundle&, ZInputDataSourceChangedEventArgs&> InputDataSourceChangedEvent;
    ZEvent<IDataBundle&, ZInputDataSourceReplacedEventArgs&> InputDataSourceReplacedEvent;
    ZEvent<IDataBundle&, ZInputDataSetChangedEventArgs&> InputDataSetChangedEvent;
    // Dropped under suppression, as are the next two events. ShouldRaise keeps no record of a
    // dropped raise, so a subscriber that needs the present state has to read it again afterwards.
    ZEvent<IDataBundle&, ZInputUnitChangedEventArgs&> BaseUnitChangedEvent;
    ZEvent<IDataBundle&, ZInputUnitChangedEventArgs&> DefaultUnitChangedEvent;
    ZEvent<IDataBundle&, ZBundleDataChangedEventArgs&> BundleDataChangedEvent;
    ZEvent<IDataBundle&, ZProgressEventArgs&> AlignmentProgressChangedEvent;
    ZEvent<IDataBundle&, ZDataStatsEventArgs&> StatisticsChangedEvent;
    ZEvent<IDataBundle&, ZFindNearestPointEventArgs&> NearestDataPointFoundEvent;
    ZEvent<IDataBundle&, ZErrorOptionsChangedEventArgs&> ErrorOptionsChangedEvent;
    ZEvent<IDataBundle&, ZInputDataSourceChangedEventArgs&> InputConnectedToDataSourceEvent;
    ZEvent<IDataBundle&, ZInputDataSourceChangedEventArgs&> InputDisconnectedFromDataSourceEvent;
    ZEvent<IDataBundle&, ZInputDataSetChangedEventArgs&> InputConnectedToDataSetEvent;
    ZEvent<IDataBundle&, ZInputDataSetChangedEventArgs&> InputDisconnectedFromDataSetEvent;
    ZEvent<IDataBundle&, ZInputDataSetChangedEventArgs&> InputTrackedNewDataSetEvent;
    ZEvent<IDataBundle&, ZInputDataSetDeletedEventArgs&> InputDataSetDeletedEvent;
    ZEvent<IDataBundle&, ZInputDataSetChangedEventArgs&> InputDataSetRecoveredEvent;
    // Here the outcome depends on the kind. With a subscriber and events suppressed, a bundle of
    // type 1 does not raise it, while one of type 2 does.
    ZEvent<IDataBundle&, ZInputDataSourceChangedEventArgs&> InputDataSourceRecoveredEvent;
    ZEvent<IDataBundle&, ZInputNumberFormatterChangedEventArgs&> InputNumberFormatterChangedEvent;
    ZEvent<IDataBundle&, ZInputAdapterChangedEventArgs&> InputAdapterChangedEvent;
    // From here down no event is on the drop list, so the selection and interpolation events need
    // only a subscriber to go out.
    ZEvent<IDataBundle&, ZSelectionEventArgs&> SelectionAddedEvent;
    ZEvent<IDataBundle&, ZSelectionUpdatedEventArgs&> SelectionUpdatedEvent;
    ZEvent<IDataBundle&, ZSelectionEventArgs&> SelectionActivatedEvent;
    ZEvent<IDataBundle&, ZSelectionEventArgs&> SelectionDeactivatedEvent;
    ZEvent<IDataBundle&, ZSelectionEventArgs&> SelectionDeletedEvent;
    ZEvent<IDataBundle&, ZInterpolatedValuesResultArgs&> InterpolationCompletedEvent;

    // Whether a raise of the event would reach anybody: it needs a subscriber,
    // and while the bundle base suppresses events the data, unit, formatter,
    // adapter and statistics events are dropped (the x/y kind drops
    // source-recovered too). Build no argument record when this is false.
    bool ShouldRaise(const ZEventBase& event, bool eventsSuppressed) const;

    // The one raise of every kind's raise operations.
    template <typename Args>
    // Used by the tests; the bundles raise their events themselves.
    void RaiseGated(ZEvent<IDataBundle&, Args&>& event, Args& args, bool eventsSuppressed)
    {
        // The event must belong to this bundle, because the drop list compares addresses and
        // another bundle's event would match nothing on it. With subscribers on both and events
        // suppressed, SelectionAddedEvent goes out and StatisticsChangedEvent does not.
        if (ShouldRaise(event, eventsSuppressed))
            event.Raise(*this, args);
    }

protected:
    IDataBundle() = default;
    // Deleting the copy operations here also deletes the implicit ones of the derived kinds, so
    // bundles are handed around by pointer or reference.
    IDataBundle(const IDataBundle&) = delete;
    IDataBundle& operator=(const IDataBundle&) = delete;

private:
    // Takes the event's base class so that one list covers events with different argument types. A
    // newly added event passes through suppression until it is put on that list.
    bool IsDroppedWhileSuppressed(const ZEventBase& event) const;
};

} // namespace ZData
