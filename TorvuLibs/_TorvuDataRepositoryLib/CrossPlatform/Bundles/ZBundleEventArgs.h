#pragma once

#include "Bundles/ZBundleTypes.h"
#include "Enumerations/ZDataNotifications.h"
#include "Events/ZEventArgs.h"
#include "Formatting/ZNumberFormatter.h"
#include "Identifiers/ExperimentUID.h"
#include "Sources/ZDataSourceTypes.h"
#include "Statistics/ZAdapterToken.h"
#include "Units/ZUnitType.h"

namespace ZData {

class IDataBundle;

// Records that the bundle base, the selection model, the statistics and the
// bundle's workers fill; the bundle interface only carries them.
class IDataInfo;
class IDataSource;
class ZDataStatsEventArgs;
class ZFindNearestPointEventArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;
class ZInterpolatedValuesResultArgs;

// A change of a bundle's aligned rows.
class ZBundleDataChangedEventArgs : public ZEventArgs
{
public:
    ZBundleDataChangedEventArgs(quint32 first, quint32 last, quint32 alignedIndex, DataValueChangeAction::Enum action,
                                BundleDataChangeAction::Enum bundleAction, DataValueChangeAction::Enum sourceAction,
                                bool flag = false)
        : mFirstIndex(first), mLastIndex(last), mAlignedIndex(alignedIndex), mValueAction(action),
          mBundleAction(bundleAction), mSourceAction(sourceAction), mFlag(flag)
    {
    }

    quint32 mFirstIndex;
    quint32 mLastIndex;
    // The bundle's last aligned row when the event was raised; all ones when none.
    quint32 mAlignedIndex;
    DataValueChangeAction::Enum mValueAction;
    BundleDataChangeAction::Enum mBundleAction;
    // The change in the data set that caused this one.
    DataValueChangeAction::Enum mSourceAction;
    // Passed on from the data set's change.
    bool mFlag;
};

// The bundle being deleted; only its identity may still be used.
class ZDataBundleDeletedEventArgs : public ZEventArgs
{
public:
    explicit ZDataBundleDeletedEventArgs(IDataBundle* bundle) : mBundle(bundle) {}
    IDataBundle* mBundle;
};

// A change of an input's error settings.
class ZErrorOptionsChangedEventArgs : public ZEventArgs
{
public:
    ZErrorOptionsChangedEventArgs(quint32 inputIndex = 0, bool visible = false, bool valuesChanged = false,
                                  ErrorUncertaintyValue::Enum kind = ErrorUncertaintyValue::Upper, double value = 0.0,
                                  ErrorUncertaintyType::Enum type = ErrorUncertaintyType::DefaultAccuracy)
        : mInputIndex(inputIndex), mErrorVisibility(visible), mValuesChanged(valuesChanged), mValueKind(kind),
          mValue(value), mErrorType(type)
    {
    }

    quint32 mInputIndex;
    bool mErrorVisibility;
    // A value, the type or a data token was set; false for visibility and reloads.
    bool mValuesChanged;
    ErrorUncertaintyValue::Enum mValueKind;
    double mValue;
    ErrorUncertaintyType::Enum mErrorType;
};

// An input's number formatter changed from one to another.
class ZInputNumberFormatterChangedEventArgs : public ZEventArgs
{
public:
    ZInputNumberFormatterChangedEventArgs(quint32 inputIndex, const ZNumberFormatter& previous,
                                          const ZNumberFormatter& current, bool isDefault)
        : mInputIndex(inputIndex), mPrevious(previous), mCurrent(current), mIsDefault(isDefault)
    {
    }

    quint32 mInputIndex;
    ZNumberFormatter mPrevious;
    ZNumberFormatter mCurrent;
    bool mIsDefault;
};

// An input's data source went away; recoverable when an undo can bring it back.
class ZInputDataSourceDeletedEventArgs : public ZEventArgs
{
public:
    ZInputDataSourceDeletedEventArgs(quint32 inputIndex, IDataSource* source, bool recoverable)
        : mInputIndex(inputIndex), mDataSource(source), mRecoverable(recoverable)
    {
    }
    quint32 mInputIndex;
    IDataSource* mDataSource;
    bool mRecoverable;
};

// An input moved from one data source to another (either may be null).
class ZInputDataSourceChangedEventArgs : public ZEventArgs
{
public:
    ZInputDataSourceChangedEventArgs(quint32 inputIndex, IDataSource* source, IDataSource* previous)
        : mInputIndex(inputIndex), mDataSource(source), mPreviousDataSource(previous)
    {
    }
    quint32 mInputIndex;
    IDataSource* mDataSource;
    IDataSource* mPreviousDataSource;
};

// The repository put another data source in the place of an input's source.
class ZInputDataSourceReplacedEventArgs : public ZInputDataSourceChangedEventArgs
{
public:
    ZInputDataSourceReplacedEventArgs(quint32 inputIndex, IDataSource* source, IDataSource* previous, bool flag)
        : ZInputDataSourceChangedEventArgs(inputIndex, source, previous), mFlag(flag)
    {
    }
    // Passed through from the replacement.
    bool mFlag;
};

// An input's data source turned into another kind of source.
class ZInputDataSourceTypeChangingEventArgs : public ZEventArgs
{
public:
    ZInputDataSourceTypeChangingEventArgs(quint32 inputIndex, IDataSource* before, IDataSource* after,
                                          const ExperimentUID& dataSetAfter, const ExperimentUID& dataSetBefore)
        : mInputIndex(inputIndex), mDataSourceBefore(before), mDataSourceAfter(after), mDataSetIDAfter(dataSetAfter),
          mDataSetIDBefore(dataSetBefore)
    {
    }
    quint32 mInputIndex;
    IDataSource* mDataSourceBefore;
    IDataSource* mDataSourceAfter;
    ExperimentUID mDataSetIDAfter;
    ExperimentUID mDataSetIDBefore;
};

// An input reads another data set (or none).
class ZInputDataSetChangedEventArgs : public ZEventArgs
{
public:
    ZInputDataSetChangedEventArgs(quint32 inputIndex, const ExperimentUID& dataSetID, IDataInfo* info,
                                  IDataInfo* previous)
        : mInputIndex(inputIndex), mDataSetID(dataSetID), mDataInfo(info), mPreviousDataInfo(previous)
    {
    }
    quint32 mInputIndex;
    ExperimentUID mDataSetID;
    IDataInfo* mDataInfo;
    IDataInfo* mPreviousDataInfo;
};

// The data set an input read was deleted.
class ZInputDataSetDeletedEventArgs : public ZEventArgs
{
public:
    ZInputDataSetDeletedEventArgs(quint32 inputIndex, const ExperimentUID& dataSetID, IDataInfo* info,
                                  bool recoverable)
        : mInputIndex(inputIndex), mDataSetID(dataSetID), mDataInfo(info), mRecoverable(recoverable)
    {
    }
    quint32 mInputIndex;
    ExperimentUID mDataSetID;
    IDataInfo* mDataInfo;
    bool mRecoverable;
};

// An input's base or shown unit changed; all ones stands for no unit.
class ZInputUnitChangedEventArgs : public ZEventArgs
{
public:
    ZInputUnitChangedEventArgs(quint32 inputIndex, UnitType::Enum oldUnit, UnitType::Enum newUnit)
        : mInputIndex(inputIndex), mOldUnit(oldUnit), mNewUnit(newUnit)
    {
    }
    quint32 mInputIndex;
    UnitType::Enum mOldUnit;
    UnitType::Enum mNewUnit;
};

// An adapter of an input's chain was added, changed or removed by a token.
class ZInputAdapterChangedEventArgs : public ZEventArgs
{
public:
    ZInputAdapterChangedEventArgs(quint32 inputIndex, int adapterType, const ZAdapterToken& previous,
                                  const ZAdapterToken& applied)
        : mInputIndex(inputIndex), mAdapterType(adapterType), mPreviousToken(previous), mAppliedToken(applied)
    {
    }
    quint32 mInputIndex;
    int mAdapterType;
    // The default token when there was no adapter.
    ZAdapterToken mPreviousToken;
    ZAdapterToken mAppliedToken;
};

// Progress of a long operation: kind 0 announce and 1 start (value: the
// number of steps), 2 one step (value 1), 3 end (value 0).
class ZProgressEventArgs : public ZEventArgs
{
public:
    enum Kind : qint32 { Announce = 0, Start = 1, Step = 2, End = 3 };
    ZProgressEventArgs(int kind, int value) : mKind(kind), mValue(value) {}
    int mKind;
    int mValue;
};

} // namespace ZData
