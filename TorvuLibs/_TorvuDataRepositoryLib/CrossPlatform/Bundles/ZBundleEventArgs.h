#pragma once

#include "Bundles/ZBundleTypes.h"
#include "Enumerations/ZDataNotifications.h"
#include "Events/ZEventArgs.h"
#include "Formatting/ZNumberFormatter.h"
#include "Sources/ZDataSourceTypes.h"

namespace ZData {

class IDataBundle;

// Records that the bundle base, the selection model, the statistics and the
// bundle's workers fill; the bundle interface only carries them.
class ZInputDataSourceDeletedEventArgs;
class ZInputDataSourceTypeChangingEventArgs;
class ZInputDataSourceChangedEventArgs;
class ZInputDataSourceReplacedEventArgs;
class ZInputDataSetChangedEventArgs;
class ZInputDataSetDeletedEventArgs;
class ZInputUnitChangedEventArgs;
class ZInputAdapterChangedEventArgs;
class ZProgressEventArgs;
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
                                  ErrorUncertaintyType::Enum type = ErrorUncertaintyType::Enum(0))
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

} // namespace ZData
