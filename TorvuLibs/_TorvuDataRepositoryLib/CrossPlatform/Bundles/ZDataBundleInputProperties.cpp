/*
 * Answers questions about single bundle inputs and applies changes to them: tokens, units, display
 * names, statistics, offsets, mode switches and source replacement. A position is turned into an
 * input first, and a position without one gets a neutral answer such as false, zero, a null token
 * or InputIndexInvalid. Queries are then passed on to the input, its data source, its data info or
 * an adapter found in its chain. Changes that affect how inputs are paired, such as a new unit or
 * the information-only switch, also call ResetAlignment. Independent measurements take a separate
 * path, where the repository supplies one token per kind of measurement.
 */
#include "Bundles/ZDataBundle.h"

#include "Adapters/ZAdapterOffset.h"
#include "Adapters/ZQuickCalcAdapter.h"
#include "Adapters/ZUnitConverterAdapter.h"
#include "Bundles/IDataBundleOwner.h"
#include "Bundles/ZDataInput.h"
#include "Bundles/ZRecoverableDataListener.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataSource.h"
#include "Sources/IIndependentMeasurement.h"
#include "Statistics/ZDataStats.h"
#include "Strings/QStringHelper.h"
#include "Units/ZUnitManager.h"

#include <cmath>

namespace {

constexpr auto kNoUnit = ZData::UnitType::None;
constexpr auto kCustomUnit = ZData::UnitType::Custom;

// Stands in for the token of a missing input. Both IDs are the null IDs, so callers can recognise
// the case by comparing IDs instead of needing an error code.
ZDataToken NullToken()
{
    return ZDataToken(ZData::NullDataSourceID, ZData::NullSetID, ZData::DataSourceType::Undefined, kNoUnit);
}

// A null source counts as not independent, so callers can pass the result of GetDataSource()
// without checking it.
bool IsIndependentSource(ZData::IDataSource* source)
{
    return source && ZData::DataSourceType::IsIndependentMeasurementType(source->GetDataSourceType());
}

// Either the measurement or the data source may implement the interface, and the measurement has
// precedence. A dynamic_cast of null yields null, so an input with neither object ends up as
// Undefined.
ZData::IndependentMeasurementType::Enum KindOfMeasurement(const ZDataInput& input)
{
    auto* independent = dynamic_cast<ZData::IIndependentMeasurement*>(input.GetDataMeasurement());
    if (independent)
        return independent->GetIndependentMeasurementType();
    independent = dynamic_cast<ZData::IIndependentMeasurement*>(input.GetDataSource());
    return independent ? independent->GetIndependentMeasurementType() : ZData::IndependentMeasurementType::Undefined;
}

// An imaginary value becomes NaN, which also survives later arithmetic: adding a current offset to
// it in OffsetInput still gives NaN.
double Converted(const ZDataValue& value) { return value.IsImaginary() ? std::nan("") : value.GetValue(); }

} // namespace

// ---- queries ----

bool ZDataBundle::IsInputDataEditable(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input && input->GetDataSource() && input->GetDataSource()->IsDataEditable();
}

// Unconnected and buffered inputs answer false whatever the order of their data, so false means
// that ascending order is not established, not that the data is descending.
bool ZDataBundle::IsInputDataSortedAsceding(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    if (!input || !input->IsConnectedToData() || input->IsBuffered())
        return false;
    ZData::IDataInfo* info = input->GetDataInfo();
    return info && info->IsDependentDataSortedAscending();
}

// Without an input at this position min and max are left as the caller passed them, so check the
// returned error before reading them. The two range queries below follow the same rule.
ZData::DataError::Enum ZDataBundle::GetTypicalDataRangeForInput(unsigned int position, ZDataValue& min,
                                                                ZDataValue& max)
{
    ZDataInput* input = GetInput(position);
    return input ? input->GetTypicalDataRange(min, max) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::GetDefaultDataRangeForInput(unsigned int position, ZDataValue& min,
                                                                ZDataValue& max)
{
    ZDataInput* input = GetInput(position);
    return input ? input->GetDefaultDataRange(min, max) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::GetDataRangeForInput(unsigned int position, ZDataValue& min, ZDataValue& max,
                                                         bool& flag)
{
    ZDataInput* input = GetInput(position);
    return input ? input->GetDataRange(min, max, flag) : ZData::DataError::InputIndexInvalid;
}

// The read lock is held from the lookup until the token is filled, so code that takes
// mInputListLock for writing cannot run in between.
ZDataToken ZDataBundle::GetDataTokenForInput(unsigned int position) const
{
    // Other threads may ask this too: the token is read under the input's lock.
    ZReadLocker locker(&mInputListLock);
    ZDataInput* input = GetInput(position);
    if (!input)
        return NullToken();
    // GetSelectionKeys fills both variables; only the token is wanted here and the selection set
    // ID is dropped.
    ZDataToken token;
    ExperimentUID selectionSetID;
    input->GetSelectionKeys(token, selectionSetID);
    return token;
}

// Completes a token with what a recovery listener is waiting for. If the source ID is null, a
// DataSourceRecovery listener for this position is looked up. If the source is known but the set
// ID is null, a DataSetRecovery listener for this position and the same source is used instead. A
// token with both IDs is returned unchanged, and so is one without a matching listener.
ZDataToken ZDataBundle::GetDataTokenForInput(unsigned int position, bool includeRecoverable) const
{
    const ZDataToken token = GetDataTokenForInput(position);
    if (!includeRecoverable || !GetInput(position))
        return token;
    const ZRecoverableDataListener* found = nullptr;
    if (token.GetDataSourceID() == ZData::NullDataSourceID) {
        for (const ZRecoverableDataListener* listener : mRecoverableListeners)
            if (listener->mInputIndex == position
                && listener->mListenMode == ZRecoverableDataListener::DataSourceRecovery) {
                found = listener;
                break;
            }
    } else if (token.GetDataSetID() == ZData::NullSetID) {
        for (const ZRecoverableDataListener* listener : mRecoverableListeners)
            if (listener->mInputIndex == position && listener->mDataSource
                && listener->mDataSource->GetID() == token.GetDataSourceID()
                && listener->mListenMode == ZRecoverableDataListener::DataSetRecovery) {
                found = listener;
                break;
            }
    }
    // The first matching listener wins. It is given the unit of the input's present token, so the
    // unit in use is handed on to the recovered token.
    return found ? found->GetDataToken(token.GetUnitOfMeasure()) : token;
}

ZDataToken ZDataBundle::GetPersistableDataTokenForInput(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input ? GetPersistableDataTokenForInput(*input) : NullToken();
}

// For an independent measurement only the source ID is swapped for the one the repository keeps
// for that kind; the set ID and unit stay those of the input. Without a repository the input's own
// token is returned.
ZDataToken ZDataBundle::GetPersistableDataTokenForInput(const ZDataInput& input) const
{
    ZDataToken token = input.GetDataToken();
    ZDataRepository* repository = ZDataRepository::Instance();
    if (repository && IsIndependentSource(input.GetDataSource())) {
        const ZDataToken master = repository->GetIndependentMeasurementTypeDataToken(KindOfMeasurement(input));
        token.SetDataSourceID(master.GetDataSourceID());
    }
    return token;
}

// Unlike the persistable token, this one starts from the data source and not from the input, and
// for an independent measurement the repository's token is taken whole. If there is no repository,
// the source's own token serves instead.
ZDataToken ZDataBundle::GetGeneralDataTokenForInput(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    if (!input)
        return NullToken();
    ZData::IDataSource* source = input->GetDataSource();
    ZDataToken token = NullToken();
    ZDataRepository* repository = ZDataRepository::Instance();
    if (IsIndependentSource(source) && repository)
        token = repository->GetIndependentMeasurementTypeDataToken(KindOfMeasurement(*input));
    else if (source)
        token = source->GetDataToken();
    // Set last because the assignments above replace the whole token, unit included. An input
    // without a source thus yields null IDs together with its current unit.
    token.SetUnitOfMeasure(input->GetCurrentUnit());
    return token;
}

// ---- units ----

ZData::DataError::Enum ZDataBundle::SetUnitForInput(unsigned int position, ZData::UnitType::Enum unit)
{
    ZDataInput* input = GetInput(position);
    return input ? SetUnitForInput(input, unit) : ZData::DataError::InputIndexInvalid;
}

// An input without a unit converter in its chain has nothing to switch and reports NoError.
// Setting the unit already in use also returns early, so it causes no realignment, no statistics
// restart and no event.
ZData::DataError::Enum ZDataBundle::SetUnitForInput(ZDataInput* input, ZData::UnitType::Enum unit)
{
    if (!input)
        return ZData::DataError::InputIndexInvalid;
    auto* converter =
        dynamic_cast<ZUnitConverterAdapter*>(input->FindDataAdapter(ZData::DataAdapterType::UnitConverter, true));
    if (!converter)
        return ZData::DataError::NoError;
    const ZData::UnitType::Enum old = converter->GetConverter().mOutUnit;
    if (unit == old)
        return ZData::DataError::NoError;
    {
        // The guard lives only inside these braces. It covers the change to the adapter chain and
        // is released before the realignment, statistics restart and event below.
        const ZRecursiveWriteLocker guard = input->ChainChangeGuard();
        converter->GetConverter().SetOutUnit(unit);
    }
    input->SetErrorInputUnit(unit);
    if (input->IsConnectedToData())
        ResetAlignment(ZData::BundleDataChangeAction::UnitChanged, ZData::DataValueChangeAction::Undefined, false);
    if (input->GetDataInfo())
        input->RestartStats();
    // The event carries both units, which is why the old one was read before the converter was
    // changed.
    ZData::ZInputUnitChangedEventArgs args(input->mBundleIndex, old, unit);
    RaiseDefaultUnitChangedEvent(*input, args);
    return ZData::DataError::NoError;
}

ZData::UnitType::Enum ZDataBundle::GetCurrentUnitForInput(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input ? input->GetCurrentUnit() : kNoUnit;
}

// A custom unit takes its text from the data source's default unit string, while other units use
// the localized name from ZUnitManager. A missing input clears the text.
void ZDataBundle::GetCurrentUnitForInput(unsigned int position, QString& text) const
{
    ZDataInput* input = GetInput(position);
    if (!input) {
        text.clear();
        return;
    }
    const ZData::UnitType::Enum unit = GetCurrentUnitForInput(position);
    if (unit == kCustomUnit) {
        if (input->GetDataSource())
            text = input->GetDataSource()->GetDefaultUnitString();
        return;
    }
    text = ZUnitManager::GetLocalizedUnitName(unit);
}

// ---- names ----

namespace {

// Bit 4 of the mask switches the quick-calc formatting on: mask 5 contains it, mask 3 does not. An
// empty name stays empty, and so does not turn into a bare calculation label. The unitFlag value
// is true for unit names and false for data names.
QString Decorated(const ZDataBundle& bundle, unsigned int position, QString name, ZData::NamingQualifierMask::Enum mask,
                  bool unitFlag)
{
    ZAdapterToken token;
    if ((int(mask) & 4) && !name.isEmpty()
        && bundle.QueryAdapterToken(position, ZData::DataAdapterType::QuickCalc, token))
        name = ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::Enum(token.mParameter1.toInt()), name,
                                                      unitFlag);
    return name;
}

} // namespace

// Without a data source the name is empty, and Decorated leaves it that way.
QString ZDataBundle::GetQualifiedSourceNameForInput(unsigned int position, ZData::NamingConventionID::Enum convention,
                                                    ZData::NamingQualifierMask::Enum mask) const
{
    ZData::IDataSource* source = GetDataSourceAccess(position);
    const QString name = source ? source->GetQualifiedName(convention, mask) : QString();
    return Decorated(*this, position, name, mask, false);
}

// Bit 1 of the mask adds the source's qualifier and bit 4 the quick-calc format. With mask 5 both
// apply, the qualifier first, so the calculation is formatted around the already qualified name. A
// position without an input returns the given name unchanged.
QString ZDataBundle::GetQualifiedCustomNameForInput(unsigned int position, const QString& name,
                                                    ZData::NamingQualifierMask::Enum mask) const
{
    if (!GetInput(position))
        return name;
    QString result = name;
    ZData::IDataSource* source = GetDataSourceAccess(position);
    if ((int(mask) & 1) && source) {
        const QString qualifier = source->GetDataSourceNameQualifier();
        if (!qualifier.isEmpty())
            result = QStringHelper::BuildDataName(result, qualifier, false, false);
    }
    return Decorated(*this, position, result, mask, false);
}

QString ZDataBundle::GetQualifiedUnitNameForInput(unsigned int position, ZData::NamingQualifierMask::Enum mask) const
{
    QString text;
    GetCurrentUnitForInput(position, text);
    return Decorated(*this, position, text, mask, true);
}

bool ZDataBundle::GetDataSymbolForInput(unsigned int position, ZDataSymbol& symbol) const
{
    ZDataInput* input = GetInput(position);
    return input && input->GetDataSymbol(symbol);
}

// Returns 0 if the chain holds no smoothing adapter; otherwise the value is the adapter token's
// first parameter.
int ZDataBundle::GetSmoothingValueForInput(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    ZDataAdapter* smooth = input ? input->FindDataAdapter(ZData::DataAdapterType::Smooth, true) : nullptr;
    return smooth ? smooth->GetAdapterToken().mParameter1.toInt() : 0;
}

// ---- statistics ----

ZStatisticsInfo ZDataBundle::GetStatistics(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input ? input->GetStatistics() : ZStatisticsInfo();
}

// An input without a statistics object leaves the list as the caller passed it.
void ZDataBundle::GetImmediateStats(unsigned int position, QList<ZPhysicalQuantity>& statistics)
{
    ZDataInput* input = GetInput(position);
    if (input && input->GetStats())
        input->GetStats()->CalculateStatsInline(statistics);
}

void ZDataBundle::RequestStatisticsEvent(unsigned int position) const
{
    if (ZDataInput* input = GetInput(position))
        input->RequestStatisticsEvent();
}

void ZDataBundle::RecalculateStats(unsigned int position) const
{
    if (ZDataInput* input = GetInput(position))
        input->RecalculateStats();
}

void ZDataBundle::DoNotCalculateStats(unsigned int position, bool doNot)
{
    if (ZDataInput* input = GetInput(position))
        input->DoNotCalculateStats(doNot);
}

// Repeated calls return at once, so the inputs are asked to delete their statistics only when the
// flag first becomes true.
void ZDataBundle::DisableBundleStatistics()
{
    if (mStatisticsDisabled)
        return;
    mStatisticsDisabled = true;
    for (ZDataInput* input : mInputs)
        input->DeleteStats();
}

bool ZDataBundle::InputIsSingleValueType(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input && input->GetDataSource()
        && ZData::DataSourceType::IsConstant(input->GetDataSource()->GetDataSourceType());
}

// An input that exists but has no data source counts as a measurement, whereas a position without
// an input does not. InputIsSingleValueType answers false in both cases.
bool ZDataBundle::InputIsMeasurementType(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    if (!input)
        return false;
    return !input->GetDataSource() || ZData::DataSourceType::IsDataMeasurement(input->GetDataSource()->GetDataSourceType());
}

bool ZDataBundle::IsInputConnectedToDateTime(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input && IsIndependentSource(input->GetDataSource())
        && KindOfMeasurement(*input) == ZData::IndependentMeasurementType::DateTime;
}

// Gives 0.0 when the chain has no date-time offset adapter, so adding the result then changes
// nothing.
double ZDataBundle::GetDateTimeToRelativeTimeConversion(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    auto* offset = input ? dynamic_cast<ZAdapterOffset*>(
                               input->FindDataAdapter(ZData::DataAdapterType::DateTimeOffset, true))
                         : nullptr;
    return offset ? offset->GetOffset() : 0.0;
}

// ---- offsets ----

ZData::DataError::Enum ZDataBundle::OffsetInputData(unsigned int position, double value)
{
    return OffsetInput(position, value, false);
}

ZData::DataError::Enum ZDataBundle::OffsetInputDataByDelta(unsigned int position, double delta)
{
    return OffsetInput(position, delta, true);
}

// The value arrives in the input's displayed unit and is converted inwards before the stored
// offset is added, since that offset is kept unconverted. With a stored offset of 2 and a value
// that converts to 3, the delta call passes 5 to the repository and the absolute call passes 3.
ZData::DataError::Enum ZDataBundle::OffsetInput(unsigned int position, double value, bool byDelta)
{
    ZDataInput* input = GetInput(position);
    if (!input)
        return ZData::DataError::InputIndexInvalid;
    if (!input->IsConnectedToData())
        return ZData::DataError::NoDataConnection;
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return ZData::DataError::NoDataConnection;
    double offset = Converted(input->UnitConvertDataIn(ZDataValue(value)));
    ZData::IDataInfo* info = input->GetDataInfo();
    if (byDelta && info)
        offset += info->GetCurrentDependentValueOffset();
    return repository->OffsetDependentData(input->GetDataSource() ? input->GetDataSource()->GetID()
                                                                  : ZData::NullDataSourceID,
                                           info ? info->GetSetID() : ZData::NullSetID, offset);
}

// A quick-calc, smoothing or offset adapter in the chain rules offsetting out; otherwise the data
// info decides. OffsetInput does not make this check itself.
bool ZDataBundle::CanOffsetInputData(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    if (!input)
        return false;
    if (input->FindDataAdapter(ZData::DataAdapterType::QuickCalc, true)
        || input->FindDataAdapter(ZData::DataAdapterType::Smooth, true)
        || input->FindDataAdapter(ZData::DataAdapterType::Offset, true))
        return false;
    ZData::IDataInfo* info = input->GetDataInfo();
    return info && info->CanOffsetDependentValues();
}

// The reverse of OffsetInput: the stored offset is converted outwards, so the caller sees it in
// the input's displayed unit.
double ZDataBundle::GetCurrentOffsetValueForInput(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    if (!input)
        return 0.0;
    ZData::IDataInfo* info = input->GetDataInfo();
    const double current = info ? info->GetCurrentDependentValueOffset() : 0.0;
    return Converted(input->UnitConvertDataOut(ZDataValue(current)));
}

// Needs exactly two inputs, both with a data source; one unconnected input is enough for false.
bool ZDataBundle::BothInputsAreDataParametersOrIndex() const
{
    if (mInputs.size() != 2)
        return false;
    for (ZDataInput* input : mInputs) {
        ZData::IDataSource* source = input->GetDataSource();
        if (!source)
            return false;
        const ZData::DataSourceType::Enum type = source->GetDataSourceType();
        if (type != ZData::DataSourceType::IndexMeasurement && !ZData::DataSourceType::IsDataParameterDataSource(type))
            return false;
    }
    return true;
}

// ---- switches ----

void ZDataBundle::SetLockAllInputs(bool lock)
{
    // Locking selects mode 0 and unlocking mode 3. The number is kept for the bundle and also cast
    // to the enum for each input, so the two agree after the call.
    const int mode = lock ? 0 : 3;
    mAllInputsTrackingMode = mode;
    for (ZDataInput* input : mInputs)
        input->mTrackingMode = ZData::InputLatestDataSetTrackingMode::Enum(mode);
}

// The inputs, the independent measurement proxies and the independent input, if there is one, all
// get the new state before ResetAlignment runs, so realignment does not meet a mixture. An
// unchanged value returns early and spares that work.
void ZDataBundle::SetInformationOnly(bool informationOnly)
{
    if (informationOnly == mInformationOnly)
        return;
    mInformationOnly = informationOnly;
    for (ZDataInput* input : mInputs)
        input->SetInfoOnly(informationOnly);
    for (ZData::IIndependentMeasurement* proxy : mIndependentMeasurements)
        proxy->SetInformationOnly(informationOnly);
    if (mIndependentInput)
        mIndependentInput->SetInfoOnly(informationOnly);
    ResetAlignment(ZData::BundleDataChangeAction::InputChangedDataConnection, ZData::DataValueChangeAction::Undefined,
                   true);
}

void ZDataBundle::SetDataAccessDuringReplay(bool access)
{
    if (access == mDataAccessDuringReplay)
        return;
    // SetAllInputsToCurrentDataAccessMode takes no argument, so the new value must be stored
    // before it is called.
    mDataAccessDuringReplay = access;
    SetAllInputsToCurrentDataAccessMode();
}

// ---- replacement ----

void ZDataBundle::ReplaceDataSource(const ExperimentUID& oldID, const ExperimentUID& newID, bool flag)
{
    if (!mOwner || !mOwner->AcceptDataSourceReplacement(oldID, newID, flag))
        return;
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataSource* replacement = repository ? repository->GetDataSource(newID) : nullptr;
    if (!replacement)
        return;
    // The loop runs over a copy, so it stays valid even if reconnecting an input alters mInputs.
    const QList<ZDataInput*> inputs = mInputs;
    for (ZDataInput* input : inputs) {
        // Skips inputs that have no source, use a different one, or already hold the replacement
        // object. A source with another generic measurement type is skipped too, so an input never
        // changes to a different kind of quantity here.
        ZData::IDataSource* source = input->GetDataSource();
        if (!source || source->GetID() != oldID || source == replacement
            || source->GetGenericMeasurementType() != replacement->GetGenericMeasurementType())
            continue;
        ConnectInputToData(input, replacement, ZData::NullSetID, false, false, true, flag);
    }
}
