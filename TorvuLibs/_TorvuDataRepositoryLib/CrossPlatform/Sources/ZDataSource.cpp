/*
 * Keeps the descriptive state of a data source: names, visibility, units, number format, error
 * uncertainty and links to other sources. A name setter shows the usual path: compare with the
 * stored value, build the event arguments while the old value is still there, store, then raise
 * the event so that handlers reading the source find the new name. The public custom-unit and
 * generic-type setters first ask the CanSet methods and then hand over to underscore-prefixed
 * variants, which do the work without asking. Error setters end in DefaultErrorValuesChanged. Link
 * records are owned here and move between a live and a deleted list as the related sources are
 * deleted and restored.
 */
#include "Sources/ZDataSource.h"

#include "Events/ZDelegate.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/ZDataRepository.h"
#include "Resources/ZHWResourceInfo.h"
#include "Strings/QStringHelper.h"
#include "Units/ZUnitManager.h"

namespace {

// A NaN on either side counts as a change.
bool Differs(double a, double b)
{
    // Differs(NaN, NaN) is therefore true, so storing NaN over NaN notifies listeners again, while
    // 0.5 over 0.5 stays silent.
    return ZDoubleHelper::IsNan(a) || ZDoubleHelper::IsNan(b) || a != b;
}

using DeletedDelegate =
    ZTwoArgDelegate<ZDataSource, ZDataSource, ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs&>;
using UndeletedDelegate =
    ZTwoArgDelegate<ZDataSource, ZDataSource, ZData::IDataSource&, ZData::ZDataSourceUndeletedEventArgs&>;

} // namespace

// The qualified call names this class's own ResetDefaults, since the derived part of the object
// does not exist yet at this point.
ZDataSource::ZDataSource() { ZDataSource::ResetDefaults(); }

ZDataSource::~ZDataSource()
{
    // Subscriptions to related sources go with the event-handler host.
    qDeleteAll(mRelatedSources);
    // The handlers move a record with takeAt, so it sits in one list at a time and is deleted
    // once.
    qDeleteAll(mDeletedRelatedSources);
}

ZDataToken ZDataSource::GetDataToken() const
{
    // The token stands for the source as a whole, hence the null set id in place of a particular
    // data set.
    return ZDataToken(GetID(), ZData::NullSetID, GetDataSourceType(), GetDefaultUnit());
}

ZData::GenericMeasurementType::Enum ZDataSource::GetGenericMeasurementType() const
{
    return ZData::GenericMeasurementType::Enum(mGenericMeasurementType);
}

ZData::DataParameter::DataGroup::Enum ZDataSource::GetDataGroup() const
{
    return ZData::DataParameter::DataGroup::None;
}

// Names

QString ZDataSource::GetDataSourceName(ZData::NamingConventionID::Enum convention) const
{
    switch (convention) {
    case ZData::NamingConventionID::ShortName:
        return GetShortName();
    case ZData::NamingConventionID::LongName:
        return GetLongName();
    case ZData::NamingConventionID::SymbolName:
        return GetSymbolName();
    case ZData::NamingConventionID::MeasurementName:
        return GetMeasurementName();
    // A convention without a case of its own ends at the generic name instead of an empty string.
    default:
        return GetGenericName();
    }
}

QString ZDataSource::GetGenericName() const
{
    // The custom type is described by text supplied through the setter, so it bypasses the
    // localized lookup that serves the other types.
    if (mGenericMeasurementType == kCustomGenericType)
        return mCustomGenericTypeString;
    return ZHWResourceInfo::Instance()->GetLocalizedGenericMeasurementName(GetGenericMeasurementType());
}

QString ZDataSource::GetQualifiedName(ZData::NamingConventionID::Enum convention,
                                      ZData::NamingQualifierMask::Enum mask) const
{
    const QString name = GetDataSourceName(convention);
    // The mask is tested bit by bit, and only the AppendSymbol bit has an effect here.
    if (!(mask & ZData::NamingQualifierMask::AppendSymbol))
        return name;
    // The last argument tells the helper that the name already is the symbol: under SymbolName
    // both strings come from GetSymbolName.
    return QStringHelper::BuildDataNameWithSymbol(name, GetSymbolName(),
                                                  convention == ZData::NamingConventionID::SymbolName);
}

void ZDataSource::SetCustomGenericMeasurementTypeString(const QString& text)
{
    // The text is stored whatever the current type is, so it may be set before the type becomes
    // custom. The event is limited to the custom type because GetGenericName reads the text only
    // then.
    mCustomGenericTypeString = text;
    if (mGenericMeasurementType == kCustomGenericType) {
        // Displays refresh the generic name on a unit event.
        ZData::ZUnitChangedEventArgs args(mDefaultUnit, mDefaultUnit, false);
        // Old and new unit are equal in this event, so a handler that returns early on equal units
        // would miss the new name.
        RaiseDefaultUnitChangedEvent(args);
    }
}

void ZDataSource::SetLongName(const QString& name)
{
    if (name == mLongName)
        return;
    // The arguments must be built before the assignment, as they take the old name from the
    // member. The repository call below reads it back from them.
    ZData::ZNameChangedEventArgs args(mLongName, name, ZData::ZNameChangedEventArgs::Long);
    mLongName = name;
    // The repository decides about channel IDs before the event goes out, so name listeners run
    // after that decision. Without a repository the step is skipped and the event is still raised.
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceNameChange(this, args.mOldName, name);
    RaiseNameChangedEvent(args);
}

void ZDataSource::SetShortName(const QString& name)
{
    if (name == mShortName)
        return;
    ZData::ZNameChangedEventArgs args(mShortName, name, ZData::ZNameChangedEventArgs::Short);
    mShortName = name;
    RaiseNameChangedEvent(args);
}

void ZDataSource::SetSymbolName(const QString& name)
{
    if (name == mSymbolName)
        return;
    ZData::ZNameChangedEventArgs args(mSymbolName, name, ZData::ZNameChangedEventArgs::Symbol);
    mSymbolName = name;
    RaiseNameChangedEvent(args);
    // This call passes no names, so the new symbol has to be stored before it. Here the event
    // comes first, the reverse of SetLongName.
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->DetermineWhichMeasurementsNeedToShowSymbolChannelID();
}

void ZDataSource::SetNamingConvention(ZData::NamingConventionID::Enum convention)
{
    if (convention == mNamingConvention)
        return;
    ZData::ZNamingConventionEventArgs args(convention, mNamingConvention);
    mNamingConvention = convention;
    RaiseNamingConventionChangedEvent(args);
}

// Visibility and flags

void ZDataSource::SetVisible(bool visible)
{
    if (visible == mVisible)
        return;
    ZData::ZVisibilityChangedEventArgs args(mVisible, visible);
    mVisible = visible;
    RaiseVisibilityChangedEvent(args);
}

void ZDataSource::SetInternal(bool internal)
{
    mInternal = internal;
    // Visibility is overwritten in both directions: SetInternal(false) also shows a source that
    // SetVisible(false) had hidden. The member is written directly, so no visibility event is
    // raised.
    mVisible = !internal;
}

void ZDataSource::SetShowUnits(bool show)
{
    if (show == mShowUnits)
        return;
    mShowUnits = show;
    ZData::ZMeasurementShowUnitsArgs args(show);
    RaiseShowUnitsChangedEvent(args);
}

void ZDataSource::SetShowMeasurementSymbol(bool show)
{
    if (show == mShowMeasurementSymbol)
        return;
    mShowMeasurementSymbol = show;
    ZData::ZShowMeasurementSymbolArgs args(show);
    RaiseShowMeasurementChangedEvent(args);
}

void ZDataSource::RemoveMeasurementReference()
{
    // The count stops at zero, so a surplus release changes nothing.
    if (mMeasurementReferenceCount > 0)
        --mMeasurementReferenceCount;
}

// Units

QString ZDataSource::GetDefaultUnitString() const
{
    // Custom text takes precedence over the unit value, which is why the unit setters must drop it
    // when the source leaves the custom unit.
    if (mCustomUnitString)
        return *mCustomUnitString;
    return ZHWResourceInfo::Instance()->GetLocalizedUnitName(GetDefaultUnit());
}

void ZDataSource::SetDefaultUnit(ZData::UnitType::Enum unit)
{
    if (unit == mDefaultUnit)
        return;
    // Built before any member changes, because both events below report the old default unit from
    // it.
    ZData::ZUnitChangedEventArgs args(mDefaultUnit, unit, false);
    // Without this reset GetDefaultUnitString would go on returning the custom text after the
    // switch to a regular unit.
    if (mDefaultUnit == ZData::UnitType::Custom)
        mCustomUnitString.reset();
    // A custom base unit follows the default unit. With both units Custom, a call with unit U sets
    // both to U and raises two events; with a regular base unit only the default unit moves and
    // one event is raised.
    if (mBaseUnit == ZData::UnitType::Custom) {
        mBaseUnit = unit;
        RaiseBaseUnitChangedEvent(args);
    }
    mDefaultUnit = unit;
    RaiseDefaultUnitChangedEvent(args);
}

void ZDataSource::SetCustomUnit(const QString& text, bool callerFlag)
{
    // A refused request is dropped silently; the caller gets neither a result nor an event.
    if (CanSetCustomUnit())
        _SetCustomUnit(text, true, callerFlag);
}

void ZDataSource::_SetCustomUnit(const QString& text, bool raiseEvents, bool callerFlag)
{
    // Texts are compared only if one is already held, so even an empty text counts as a change
    // when the source has no custom unit yet.
    if (mCustomUnitString && *mCustomUnitString == text)
        return;
    const int oldBase = mBaseUnit;
    // The first custom text switches base and default unit together. Later calls replace the text
    // alone and leave the units as they are.
    if (!mCustomUnitString) {
        mCustomUnitString = std::make_unique<QString>();
        mBaseUnit = ZData::UnitType::Custom;
        mDefaultUnit = ZData::UnitType::Custom;
    }
    *mCustomUnitString = text;
    if (raiseEvents) {
        // When the units were Custom already, old and new unit in the arguments are the same;
        // listeners have to read the text to see what changed.
        ZData::ZUnitChangedEventArgs args(oldBase, mDefaultUnit, callerFlag);
        RaiseBaseUnitChangedEvent(args);
        RaiseDefaultUnitChangedEvent(args);
    }
}

void ZDataSource::SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                            bool setDefaultToo, bool callerFlag)
{
    if (CanSetGenericType() && CanSetBaseUnit())
        _SetGenericTypeAndBaseUnit(type, unit, setDefaultToo, true, callerFlag);
}

void ZDataSource::_SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                             bool setDefaultToo, bool raiseEvents, bool callerFlag)
{
    mCustomUnitString.reset();
    // Captures the old type and old base unit, so it must stay ahead of the assignments below
    // although it is raised last.
    ZData::ZDataSourceGenericTypeUnitChangedArgs repositoryArgs(GetDataSourceInterface(), mGenericMeasurementType,
                                                                mBaseUnit);
    mGenericMeasurementType = type;
    if (mBaseUnit != unit) {
        const int oldBase = mBaseUnit;
        const int oldDefault = mDefaultUnit;
        mBaseUnit = unit;
        // With base A and default B, a call for unit C sets both to C and raises two events if
        // setDefaultToo is true; otherwise B stays the default and only the base event is raised.
        const bool defaultChanged = setDefaultToo && mDefaultUnit != unit;
        if (defaultChanged)
            mDefaultUnit = unit;
        // Both units are stored by now, so a handler of the base event already reads the new
        // default unit.
        if (raiseEvents) {
            ZData::ZUnitChangedEventArgs baseArgs(oldBase, unit, callerFlag);
            RaiseBaseUnitChangedEvent(baseArgs);
            if (defaultChanged) {
                ZData::ZUnitChangedEventArgs defaultArgs(oldDefault, unit, callerFlag);
                RaiseDefaultUnitChangedEvent(defaultArgs);
            }
        }
    }
    // The repository event does not depend on raiseEvents or on a change of the base unit: a
    // caller that suppresses the source's own events still triggers it.
    ZDataRepository* repository = ZDataRepository::Instance();
    if (repository && repository->DataSourceGenericTypeUnitChanged.HasDelegates())
        repository->DataSourceGenericTypeUnitChanged.Raise(*repository, repositoryArgs);
}

void ZDataSource::SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString& text,
                                              bool callerFlag)
{
    // Both permissions are checked before anything is written, so a refusal of either leaves type
    // and unit as they were.
    if (CanSetGenericType() && CanSetCustomUnit())
        _SetGenericTypeAndCustomUnit(type, text, true, callerFlag);
}

void ZDataSource::_SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString& text,
                                               bool raiseEvents, bool callerFlag)
{
    // The type is stored first so that handlers of the unit events raised by the next call read
    // the new type.
    mGenericMeasurementType = type;
    _SetCustomUnit(text, raiseEvents, callerFlag);
}

void ZDataSource::GetListOfValidUnits(QList<ZData::UnitInfo>& units) const
{
    units.clear();
    // A custom unit is offered alone, as the only choice. Its text must exist too; otherwise the
    // unit manager supplies the list.
    if (mDefaultUnit == ZData::UnitType::Custom && mCustomUnitString) {
        units.append(ZData::UnitInfo(ZData::UnitType::Custom, *mCustomUnitString));
        return;
    }
    ZUnitManager::GetUnitInfoListForMeasurement(GetDefaultUnit(), units);
}

void ZDataSource::SetNumberFormatter(ZNumberFormatter& formatter)
{
    if (!(formatter != mNumberFormatter))
        return;
    ZData::ZNumberFormatterChangedEventArgs args(mNumberFormatter, formatter);
    mNumberFormatter = formatter;
    RaiseDefaultNumberFormatterEvent(args);
}

// Accuracy, display range and error uncertainty

void ZDataSource::ResetDefaults()
{
    // Starts with a typical range of 0 to 10. Error bounds are zero and the type is
    // DefaultAccuracy, so a minimum uncertainty asked for by that type is 1e-6. Members are
    // written directly, so listeners hear nothing of a reset.
    mMinimumTypicalValue = 0.0;
    mMaximumTypicalValue = 10.0;
    mDefaultAccuracy = 1e-6;
    mNumberFormatter.SetDefaultPrecision();
    mFixedMinimumErrorUncertainty = 0.0;
    mFixedMaximumErrorUncertainty = 0.0;
    mPercentageMinimumErrorUncertainty = 0.0;
    mPercentageMaximumErrorUncertainty = 0.0;
    mMinimumErrorToken = ZDataToken::EMPTY_TOKEN;
    mMaximumErrorToken = ZDataToken::EMPTY_TOKEN;
    mErrorUncertaintyType = ZData::ErrorUncertaintyType::DefaultAccuracy;
}

void ZDataSource::SetDefaultAccuracy(double accuracy)
{
    // The new value is stored in any case; the old one is kept only to decide whether to notify.
    const double old = mDefaultAccuracy;
    mDefaultAccuracy = accuracy;
    if (Differs(old, accuracy))
        DefaultErrorValuesChanged();
}

void ZDataSource::SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum type)
{
    const ZData::ErrorUncertaintyType::Enum old = mErrorUncertaintyType;
    mErrorUncertaintyType = type;
    if (old != type)
        DefaultErrorValuesChanged();
}

double ZDataSource::GetMinimumErrorUncertainty(ZData::ErrorUncertaintyType::Enum type) const
{
    // The argument picks the value, not the type set on the source. Types without a case get the
    // current value, which is the one last passed to SetMinimumErrorUncertainty.
    switch (type) {
    case ZData::ErrorUncertaintyType::DefaultAccuracy:
        return mDefaultAccuracy;
    case ZData::ErrorUncertaintyType::FixedValue:
        return mFixedMinimumErrorUncertainty;
    case ZData::ErrorUncertaintyType::Percentage:
        return mPercentageMinimumErrorUncertainty;
    default:
        return mCurrentMinimumErrorUncertainty;
    }
}

double ZDataSource::GetMaximumErrorUncertainty(ZData::ErrorUncertaintyType::Enum type) const
{
    switch (type) {
    case ZData::ErrorUncertaintyType::FixedValue:
        return mFixedMaximumErrorUncertainty;
    case ZData::ErrorUncertaintyType::Percentage:
        return mPercentageMaximumErrorUncertainty;
    default:
        return mCurrentMaximumErrorUncertainty;
    }
}

void ZDataSource::SetMinimumErrorUncertainty(double value, ZData::ErrorUncertaintyType::Enum type)
{
    double old = 0.0;
    if (type == ZData::ErrorUncertaintyType::FixedValue) {
        old = mFixedMinimumErrorUncertainty;
        mFixedMinimumErrorUncertainty = value;
    } else if (type == ZData::ErrorUncertaintyType::Percentage) {
        old = mPercentageMinimumErrorUncertainty;
        mPercentageMinimumErrorUncertainty = value;
    }
    // The current value follows each call. With a fixed minimum of 0.5, a call with 0.2 and
    // FixedValue puts 0.2 in both the fixed and the current value, leaves the percentage value
    // alone and notifies.
    mCurrentMinimumErrorUncertainty = value;
    if (Differs(old, value))
        DefaultErrorValuesChanged();
}

void ZDataSource::SetMaximumErrorUncertainty(double value, ZData::ErrorUncertaintyType::Enum type)
{
    double old = 0.0;
    if (type == ZData::ErrorUncertaintyType::FixedValue) {
        old = mFixedMaximumErrorUncertainty;
        mFixedMaximumErrorUncertainty = value;
    } else if (type == ZData::ErrorUncertaintyType::Percentage) {
        old = mPercentageMaximumErrorUncertainty;
        mPercentageMaximumErrorUncertainty = value;
    }
    // As with the minimum, the current maximum takes the value whichever type it was given for.
    mCurrentMaximumErrorUncertainty = value;
    if (Differs(old, value))
        DefaultErrorValuesChanged();
}

void ZDataSource::SetMininumErrorUncertaintyDataToken(ZDataToken token)
{
    // Compared before the assignment, after which the two tokens could no longer differ.
    const bool changed = !(mMinimumErrorToken == token);
    mMinimumErrorToken = token;
    if (changed)
        DefaultErrorValuesChanged();
}

void ZDataSource::SetMaximumErrorUncertaintyDataToken(ZDataToken token)
{
    const bool changed = !(mMaximumErrorToken == token);
    mMaximumErrorToken = token;
    if (changed)
        DefaultErrorValuesChanged();
}

// Call this after storing: the arguments are filled with no values here, so handlers have to read
// the new ones back from the source.
void ZDataSource::DefaultErrorValuesChanged()
{
    // Constants keep their error description silent.
    if (GetDataSourceType() == ZData::DataSourceType::ExperimentalConstant)
        return;
    ZData::ZErrorChangedEventArgs args;
    RaiseDefaultErrorChangedEvent(args);
}

void ZDataSource::CopyErrorProperties(ZDataSource* target) const
{
    if (!target || target == this)
        return;
    // Must be worked out before the copying below makes both sides equal. One flag covers all
    // copied members, so the target raises a single event however many differ. A NaN held by both
    // sources still counts as a change.
    const bool changed = Differs(mDefaultAccuracy, target->mDefaultAccuracy)
        || Differs(mCurrentMinimumErrorUncertainty, target->mCurrentMinimumErrorUncertainty)
        || Differs(mCurrentMaximumErrorUncertainty, target->mCurrentMaximumErrorUncertainty)
        || Differs(mPercentageMinimumErrorUncertainty, target->mPercentageMinimumErrorUncertainty)
        || Differs(mPercentageMaximumErrorUncertainty, target->mPercentageMaximumErrorUncertainty)
        || Differs(mFixedMinimumErrorUncertainty, target->mFixedMinimumErrorUncertainty)
        || Differs(mFixedMaximumErrorUncertainty, target->mFixedMaximumErrorUncertainty)
        || mErrorUncertaintyType != target->mErrorUncertaintyType
        || Differs(mMinimumTypicalValue, target->mMinimumTypicalValue)
        || Differs(mMaximumTypicalValue, target->mMaximumTypicalValue)
        || !(mMinimumErrorToken == target->mMinimumErrorToken) || !(mMaximumErrorToken == target->mMaximumErrorToken);
    target->mDefaultAccuracy = mDefaultAccuracy;
    target->mCurrentMinimumErrorUncertainty = mCurrentMinimumErrorUncertainty;
    target->mCurrentMaximumErrorUncertainty = mCurrentMaximumErrorUncertainty;
    target->mPercentageMinimumErrorUncertainty = mPercentageMinimumErrorUncertainty;
    target->mPercentageMaximumErrorUncertainty = mPercentageMaximumErrorUncertainty;
    target->mFixedMinimumErrorUncertainty = mFixedMinimumErrorUncertainty;
    target->mFixedMaximumErrorUncertainty = mFixedMaximumErrorUncertainty;
    target->mErrorUncertaintyType = mErrorUncertaintyType;
    target->mMinimumTypicalValue = mMinimumTypicalValue;
    target->mMaximumTypicalValue = mMaximumTypicalValue;
    target->mMinimumErrorToken = mMinimumErrorToken;
    target->mMaximumErrorToken = mMaximumErrorToken;
    if (changed) {
        ZData::ZErrorChangedEventArgs args;
        // Raised on the target, since its values are the ones that changed; this source stays
        // silent.
        target->RaiseDefaultErrorChangedEvent(args);
    }
}

// Relationships

bool ZDataSource::HasDataSourceRelationships(ZDataRelationshipType::Enum type) const
{
    // Only live links count. A link whose source was deleted recoverably is in the other list and
    // is not found here.
    for (const ZDataSourceRelationship* record : mRelatedSources)
        if (record->mType == type)
            return true;
    return false;
}

bool ZDataSource::HasDataSourceRelationships(ZDataRelationshipType::Enum type,
                                             ZRelatedDataSourceType::Enum related) const
{
    for (const ZDataSourceRelationship* record : mRelatedSources)
        if (record->mType == type && record->mRelatedType == related)
            return true;
    return false;
}

void ZDataSource::AddDataSourceRelationship(ZDataRelationshipType::Enum type, ZRelatedDataSourceType::Enum related,
                                            const ExperimentUID& id)
{
    const ZDataSourceRelationship record{type, related, id};
    // An equal record ends the call, so repeating a link adds neither a second entry nor a second
    // subscription.
    for (const ZDataSourceRelationship* existing : mRelatedSources)
        if (*existing == record)
            return;
    // The record is kept even if there is no repository or it does not find the id; the deletion
    // event is subscribed to only for a source found at this moment.
    mRelatedSources.append(new ZDataSourceRelationship(record));
    ZData::IRepository* repository = ZData::Repository();
    if (ZData::IDataSource* source = repository ? repository->GetDataSource(id) : nullptr)
        source->SourceDeletedEvent.Subscribe(DeletedDelegate(this, &ZDataSource::OnRelatedDataSourceDeleted));
}

QList<ExperimentUID> ZDataSource::GetRelatedDataSourceIDs(ZDataRelationshipType::Enum type, bool fromDeleted) const
{
    QList<ExperimentUID> ids;
    // fromDeleted swaps the live list for the links waiting for their source to be restored; the
    // two are never merged into one answer.
    for (const ZDataSourceRelationship* record : fromDeleted ? mDeletedRelatedSources : mRelatedSources)
        if (record->mType == type)
            ids.append(record->mRelatedID);
    return ids;
}

QList<ExperimentUID> ZDataSource::GetRelatedDataSourceIDs(ZDataRelationshipType::Enum type,
                                                          ZRelatedDataSourceType::Enum related) const
{
    return GetRelatedDataSourceIDs(type, related, false);
}

QList<ExperimentUID> ZDataSource::GetRelatedDataSourceIDs(ZDataRelationshipType::Enum type,
                                                          ZRelatedDataSourceType::Enum related,
                                                          bool fromDeleted) const
{
    QList<ExperimentUID> ids;
    for (const ZDataSourceRelationship* record : fromDeleted ? mDeletedRelatedSources : mRelatedSources)
        if (record->mType == type && record->mRelatedType == related)
            ids.append(record->mRelatedID);
    return ids;
}

void ZDataSource::OnRelatedDataSourceDeleted(ZData::IDataSource& source, ZData::ZDataSourceDeletedEventArgs& args)
{
    const ExperimentUID id = source.GetID();
    for (int i = 0; i < mRelatedSources.size(); ++i) {
        if (mRelatedSources.at(i)->mRelatedID != id)
            continue;
        // takeAt hands the record over without deleting it, so each branch below must either put
        // it in the other list or free it.
        ZDataSourceRelationship* record = mRelatedSources.takeAt(i);
        if (args.mRecoverable) {
            // The link is parked, not lost: the undelete subscription brings it back when the
            // source is restored.
            mDeletedRelatedSources.append(record);
            source.SourceUndeletedEvent.Subscribe(UndeletedDelegate(this, &ZDataSource::OnRelatedDataSourceUndeleted));
        } else {
            delete record;
        }
        return;
    }
    // Reached only when no live link matches. A recoverable deletion then has nothing to park.
    if (args.mRecoverable)
        return;
    // Handles the final deletion of a source that was first deleted recoverably: the first event
    // parked the link, this one frees it, as no restore can follow.
    for (int i = 0; i < mDeletedRelatedSources.size(); ++i) {
        if (mDeletedRelatedSources.at(i)->mRelatedID == id) {
            delete mDeletedRelatedSources.takeAt(i);
            return;
        }
    }
}

void ZDataSource::OnRelatedDataSourceUndeleted(ZData::IDataSource& source, ZData::ZDataSourceUndeletedEventArgs&)
{
    const ExperimentUID id = source.GetID();
    for (int i = 0; i < mDeletedRelatedSources.size(); ++i) {
        if (mDeletedRelatedSources.at(i)->mRelatedID == id) {
            // The link returns at the end of the list, so order is not preserved: with links A, B
            // and C, deleting and restoring B gives A, C, B in GetRelatedDataSourceIDs.
            mRelatedSources.append(mDeletedRelatedSources.takeAt(i));
            source.SourceDeletedEvent.Subscribe(DeletedDelegate(this, &ZDataSource::OnRelatedDataSourceDeleted));
            return;
        }
    }
}
