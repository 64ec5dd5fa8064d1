/*
 * Builds the tokens that name a piece of data by source ID, set ID, source type and unit, and
 * resolves such tokens or IDs back to sets, groups, names and sources. Most lookups go through
 * FindDataSource, then narrow the result to a ZDataMeasurement and ask it for the set's info.
 * Failed token lookups yield a token with NullDataSourceID rather than an error, and CompareTokens
 * treats that ID as a case of its own. Run names and numbers come from the ZDataParameterManager
 * singleton, which may be absent. The last part searches mDataSources by name and tests new names
 * for duplicates, passing over sources marked deleted.
 */
#include "Repository/ZDataRepository.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/ZDataSet.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Parameters/ZDataParameterManager.h"
#include "Sources/IIndependentMeasurement.h"
#include "Sources/ZDataMeasurement.h"
#include "Sources/ZDataTimer.h"
#include "Sources/ZIndexMeasurement.h"
#include "Sources/ZSingleValueDataSource.h"
#include "Sources/ZVideoDataSource.h"
#include "Sources/ZTimeMeasurement.h"
#include "Sources/ZWavelengthMeasurement.h"
#include "Strings/QStringHelper.h"

#include <QMap>
#include <QVariant>

namespace {

using Group = ZData::DataParameter::DataGroup;
using Kind = ZData::DataSourceType;

// Largest 32-bit unsigned value. GetDataGroupAndNumber reports it whenever no data set supplied a
// number.
constexpr unsigned int kNoGroupNumber = 4294967295u;

// The type test comes before the cast, so a source whose type is not a data measurement gives null
// whatever its class. The deleted flag is not looked at here.
ZDataMeasurement* DataMeasurementOf(ZDataSource* source)
{
    if (!source || !ZDataRepository::IsDataMeasurementType(source->GetDataSourceType()))
        return nullptr;
    return dynamic_cast<ZDataMeasurement*>(source);
}

// CompareTokens recognises this token by its source ID alone, so changing its set or unit later
// leaves it null.
ZDataToken NullToken()
{
    return ZDataToken(ZData::NullDataSourceID, ZData::NullSetID, Kind::Enum(0), ZData::UnitType::None);
}

ZDataToken GeneralToken(const ZDataSource* source) { return source ? source->GetDataToken() : NullToken(); }

// The run number stored for that data set's run row; false when there is none.
bool RunNumberOf(const ExperimentUID& setID, unsigned int& number)
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters)
        return false;
    QVariant value;
    // A status of 0 means the read succeeded, but the variant can still be invalid, so both are
    // tested.
    if (parameters->_GetRunParameterValue(value, setID, ZData::DataParameter::RunNumber) != 0 || !value.isValid())
        return false;
    bool ok = false;
    // toUInt writes 0 to number when the value does not convert, so callers must test the return
    // value before using number.
    number = value.toUInt(&ok);
    return ok;
}

// A null source leads to a cast of a null pointer, which gives null, so it ends as Undefined just
// like a source that has no independent-measurement interface.
ZData::IndependentMeasurementType::Enum AxisTypeOf(ZDataSource* source)
{
    const auto* axis
        = dynamic_cast<const ZData::IIndependentMeasurement*>(source ? source->GetDataSourceInterface() : nullptr);
    return axis ? axis->GetIndependentMeasurementType() : ZData::IndependentMeasurementType::Undefined;
}

// The source must not be null. Conventions without a case of their own, MeasurementName among
// them, fall back to the long name, whereas GetNamingConventionName falls back to the generic
// name.
QString NameUnder(const ZDataSource* source, int convention)
{
    switch (convention) {
    case ZData::NamingConventionID::GenericName:
        return source->GetGenericName();
    case ZData::NamingConventionID::ShortName:
        return source->GetShortName();
    case ZData::NamingConventionID::SymbolName:
        return source->GetSymbolName();
    default:
        return source->GetLongName();
    }
}

} // namespace

// Resolves in order: the "use current" placeholder, an unknown source, a source without data sets,
// a source that accepts a set ID unchecked, and last a set looked up in its measurement. The order
// matters because the placeholder ID must be caught before FindDataSource is asked for it.
ZDataToken ZDataRepository::GetDataToken(const ExperimentUID& sourceID, const ExperimentUID& setID) const
{
    if (sourceID == ZData::UseCurrentSourceID) {
        ZDataToken token = NullToken();
        token.SetDataSourceID(sourceID);
        ZDataParameterManager* parameters = ZDataParameterManager::Instance();
        // The set ID is kept only if a run row exists for it; otherwise the placeholder token
        // keeps NullSetID.
        if (parameters && parameters->RunParameterSetExists(setID))
            token.SetDataSetID(setID);
        return token;
    }
    ZDataSource* source = FindDataSource(sourceID);
    if (!source)
        return NullToken();
    const Kind::Enum kind = source->GetDataSourceType();
    // Such sources have no sets to choose from, so setID is ignored and the source's own token is
    // returned.
    if (!Kind::SupportsIDataMeasurement(kind))
        return GeneralToken(source);
    // These two kinds get the requested set ID stamped on without a check that the set exists, so
    // the token may name a set the source does not hold yet.
    if (kind == Kind::UserEnteredDataMeasurement || kind == Kind::SenseAndControlMeasurement) {
        ZDataToken token = GeneralToken(source);
        token.SetDataSetID(setID);
        return token;
    }
    // When the measurement has no info for setID, control falls through to the source's own token;
    // the caller gets a usable source ID but not the set it asked for.
    if (auto* measurement = dynamic_cast<ZDataMeasurement*>(source))
        if (ZData::IDataInfo* info = measurement->GetDataInfo(setID))
            return info->GetDataToken();
    return GeneralToken(source);
}

ZDataToken ZDataRepository::GetDataToken(const ExperimentUID& sourceID, const ExperimentUID& setID,
                                         ZData::UnitType::Enum unit) const
{
    ZDataToken token = GetDataToken(sourceID, setID);
    // The unit is set even on a null token, so an unknown source gives NullDataSourceID together
    // with the requested unit.
    token.SetUnitOfMeasure(unit);
    return token;
}

// Finds the set by name within one source. Unlike the overload that takes a set ID, a failed
// lookup returns the plain null token with unit None, not the source's token.
ZDataToken ZDataRepository::GetDataToken(const ExperimentUID& sourceID, const QString& setName,
                                         ZData::UnitType::Enum unit) const
{
    if (sourceID == ZData::UseCurrentSourceID)
        return NullToken();
    ZDataMeasurement* measurement = DataMeasurementOf(FindDataSource(sourceID));
    ZDataSet* set = measurement ? measurement->GetDataSetByName(&setName) : nullptr;
    if (!set)
        return NullToken();
    ZDataToken token = set->GetDataToken();
    token.SetUnitOfMeasure(unit);
    return token;
}

// This getter and the next three read the master sources; a master that is not set gives a null
// token through GeneralToken.
ZDataToken ZDataRepository::GetTimeDataToken() const { return GeneralToken(mMasterTime); }
ZDataToken ZDataRepository::GetDateTimeDataToken() const { return GeneralToken(mMasterDateTime); }
ZDataToken ZDataRepository::GetIndexDataToken() const { return GeneralToken(mMasterIndex); }
ZDataToken ZDataRepository::GetWavelengthDataToken() const { return GeneralToken(mMasterWavelength); }

// In CompareTokens this source ID on either side matches whatever source the other token names,
// provided the left token is not an independent measurement.
ZDataToken ZDataRepository::GetWildCardDataToken() const
{
    return ZDataToken(ZDataToken::WildCardDataSourceID, ZData::NullSetID, Kind::Enum(0), ZData::UnitType::None);
}

ZDataToken ZDataRepository::GetFrequencyDataToken() const { return ZDataToken::EMPTY_TOKEN; }

ZDataToken ZDataRepository::GetDataTimerToken() const
{
    if (!mDataTimer)
        return NullToken();
    // The token names the timer's latest set rather than the timer as a source, so it can change
    // as new sets become the latest.
    ZDataSet* set = mDataTimer->GetDataSet(mDataTimer->GetLatestDataSetID());
    return set ? set->GetDataToken() : NullToken();
}

// The criteria are bit flags tested in three separate steps: source, set, unit. Within a step the
// stricter flag wins: SameDataSource hides SameGenericType, and SameDataSet hides SameRunNumber.
// With no flag set, two non-null tokens match.
bool ZDataRepository::CompareTokens(const ZDataToken& left, const ZDataToken& right,
                                    ZData::MatchCriteria::Enum criteria) const
{
    const bool leftNull = left.GetDataSourceID() == ZData::NullDataSourceID;
    const bool rightNull = right.GetDataSourceID() == ZData::NullDataSourceID;
    // Settled before the criteria are read: two null tokens match even if their units or sets
    // differ, and a null token does not match a non-null one.
    if (leftNull || rightNull)
        return leftNull && rightNull;

    if (criteria & ZData::MatchCriteria::SameDataSource) {
        // Independent measurements are matched by axis type, not by ID, so two different sources
        // with the same axis type count as the same source. The left token's type picks this
        // branch.
        if (Kind::IsIndependentMeasurementType(left.GetDataSourceType())) {
            if (!Kind::IsIndependentMeasurementType(right.GetDataSourceType()))
                return false;
            ZDataSource* a = FindDataSource(left.GetDataSourceID());
            ZDataSource* b = FindDataSource(right.GetDataSourceID());
            // Both sources must still be found, so equal IDs do not match once the source cannot
            // be looked up.
            if (!a || !b || AxisTypeOf(a) != AxisTypeOf(b))
                return false;
        } else if (left.GetDataSourceID() != ZDataToken::WildCardDataSourceID
                   && right.GetDataSourceID() != ZDataToken::WildCardDataSourceID
                   && left.GetDataSourceID() != right.GetDataSourceID()) {
            return false;
        }
    } else if (criteria & ZData::MatchCriteria::SameGenericType) {
        ZDataSource* a = FindDataSource(left.GetDataSourceID());
        ZDataSource* b = FindDataSource(right.GetDataSourceID());
        // The wildcard ID gets no special treatment here; both IDs must resolve to sources.
        if (!a || !b || a->GetGenericMeasurementType() != b->GetGenericMeasurementType())
            return false;
    }

    if (criteria & ZData::MatchCriteria::SameDataSet) {
        if (left.GetDataSetID() != right.GetDataSetID())
            return false;
    } else if (criteria & ZData::MatchCriteria::SameRunNumber) {
        unsigned int a = 0;
        unsigned int b = 0;
        // Sets with different IDs match when their run rows hold the same number, for example 3
        // and 3. If either set has no readable run number the tokens differ, even when the set IDs
        // are equal. The short-circuit order ensures a and b are compared only after both reads
        // succeeded.
        if (!RunNumberOf(left.GetDataSetID(), a) || !RunNumberOf(right.GetDataSetID(), b) || a != b)
            return false;
    }

    if ((criteria & ZData::MatchCriteria::SameUnit) && left.GetUnitOfMeasure() != right.GetUnitOfMeasure())
        return false;
    return true;
}

ExperimentUID ZDataRepository::GetDataSetIDFromDataGroupID(const ExperimentUID& sourceID, Group::Enum group,
                                                           unsigned int number)
{
    ZDataSource* source = FindDataSource(sourceID);
    ZDataMeasurement* measurement = DataMeasurementOf(source);
    const ZData::IDataInfo* info = measurement ? measurement->GetDataInfo(group, number) : nullptr;
    // For a video source the video's answer replaces the measurement's, even when it is null, so
    // the result is then NullSetID.
    if (auto* video = dynamic_cast<ZVideoDataSource*>(GetActualVideoSource(source)))
        info = video->GetDataInfo(group, number);
    return info ? info->GetSetID() : ZData::NullSetID;
}

void ZDataRepository::GetDataGroupAndNumber(const ZDataToken& token, Group::Enum& group, unsigned int& number) const
{
    GetDataGroupAndNumber(token.GetDataSourceID(), token.GetDataSetID(), group, number);
}

void ZDataRepository::GetDataGroupAndNumber(const ExperimentUID& sourceID, const ExperimentUID& setID,
                                            Group::Enum& group, unsigned int& number) const
{
    // Both outputs are set first, so each early return leaves the caller with None and
    // kNoGroupNumber instead of old values.
    group = Group::None;
    number = kNoGroupNumber;
    ZDataSource* source = FindDataSource(sourceID);
    if (!source)
        return;
    // Outside family 1 the group belongs to the source as a whole: setID is not used and number
    // stays at kNoGroupNumber.
    if (source->GetSourceFamily() != 1) {
        group = source->GetDataGroup();
        return;
    }
    const auto* measurement = dynamic_cast<const ZDataMeasurement*>(source);
    if (const ZData::IDataInfo* info = measurement ? measurement->GetDataInfo(setID) : nullptr) {
        group = info->GetDataGroup();
        number = info->GetDataGroupNumber();
    }
}

// The groups of the normal sets take precedence; the source's own group is reported only when it
// has no normal sets. An unknown source gives an empty list.
void ZDataRepository::GetListOfDataGroupsForDataSource(const ExperimentUID& sourceID, QList<Group::Enum>& groups) const
{
    groups.clear();
    ZDataSource* source = FindDataSource(sourceID);
    if (!source)
        return;
    const ZDataMeasurement* measurement = DataMeasurementOf(source);
    if (measurement && measurement->GetNumberOfDataSets(ZData::DataSetFilter::NormalSets) > 0) {
        QMap<Group::Enum, QMap<unsigned int, ExperimentUID>> grouped;
        measurement->GetGroupedOrderedDataSetIDList(grouped, ZData::DataSetFilter::NormalSets);
        // QMap keys are unique and sorted, so sets in groups 2, 1 and 2 give the list 1, 2.
        groups = grouped.keys();
        return;
    }
    if (source->GetDataGroup() != Group::None)
        groups.append(source->GetDataGroup());
}

ZData::IDataRead* ZDataRepository::GetDataFromToken(const ZDataToken& token) const
{
    if (token.GetDataSetID() == ZData::NullSetID)
        return nullptr;
    ZDataMeasurement* measurement = DataMeasurementOf(FindDataSource(token.GetDataSourceID()));
    return measurement ? measurement->GetData(token.GetDataSetID()) : nullptr;
}

ExperimentUID ZDataRepository::GetCurrentMonitorSetID() const
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    return parameters ? parameters->GetUniqueRunGroupID(ZDataMeasurement::kMonitorRunNumber) : ZData::NullUniqueGroupID;
}

// The name in the run row wins over the set's own name. A token with a null source can therefore
// still succeed if its set ID has a run row. Test the return value, not the text: a valid but
// empty run name returns true.
bool ZDataRepository::GetDataSetName(QString& name, const ZDataToken& token) const
{
    name.clear();
    if (token.GetDataSetID() == ZData::NullSetID)
        return false;
    if (ZDataParameterManager* parameters = ZDataParameterManager::Instance()) {
        QVariant value;
        if (parameters->_GetRunParameterValue(value, token.GetDataSetID(), ZData::DataParameter::RunName) == 0
            && value.isValid()) {
            name = value.toString();
            return true;
        }
    }
    // From here on the set must be looked up in its source, so a source ID becomes necessary.
    if (token.GetDataSourceID() == ZData::NullDataSourceID)
        return false;
    ZDataMeasurement* measurement = DataMeasurementOf(FindDataSource(token.GetDataSourceID()));
    const ZData::IDataInfo* info = measurement ? measurement->GetDataInfo(token.GetDataSetID()) : nullptr;
    if (!info)
        return false;
    name = info->GetName();
    return true;
}

ZSingleValueDataSource* ZDataRepository::GetActualSingleValueSource(const ExperimentUID& id) const
{
    return GetActualSingleValueSource(FindDataSource(id));
}

ZSingleValueDataSource* ZDataRepository::GetActualSingleValueSource(ZDataSource* source)
{
    if (!source)
        return nullptr;
    const Kind::Enum kind = source->GetDataSourceType();
    // Only these two kinds qualify; a source of another kind gives null even if its class would
    // pass the cast.
    if (kind != Kind::ExperimentalConstant && kind != Kind::ImmediateCalculation)
        return nullptr;
    return dynamic_cast<ZSingleValueDataSource*>(source);
}

// Returns the first match in mDataSources order. The comparison is exact, including case.
ZData::IDataSource* ZDataRepository::FindDataSource(const QString& name, int convention)
{
    for (ZDataSource* source : mDataSources)
        if (!source->IsDeleted() && NameUnder(source, convention) == name)
            return source->GetDataSourceInterface();
    return nullptr;
}

// An empty name does not count as a duplicate. GenericName is compared for equality, while the
// other conventions go through MatchesLongName.
bool ZDataRepository::CheckDuplicateMeasurementName(const QString& name,
                                                    ZData::NamingConventionID::Enum convention) const
{
    if (name.isEmpty())
        return false;
    for (const ZDataSource* source : mDataSources) {
        if (source->IsDeleted())
            continue;
        if (convention == ZData::NamingConventionID::GenericName) {
            if (source->GetGenericName() == name)
                return true;
            continue;
        }
        // Under SymbolName, experimental constants are left out, so a constant's name does not
        // block a symbol.
        if (convention == ZData::NamingConventionID::SymbolName
            && source->GetDataSourceType() == Kind::ExperimentalConstant)
            continue;
        if (source->MatchesLongName(name))
            return true;
    }
    return false;
}

bool ZDataRepository::CheckDuplicateMeasurementName(const QString& name, ZData::NamingConventionID::Enum convention,
                                                    bool checkedIsSensor, bool ignoreSensors) const
{
    if (name.isEmpty())
        return false;
    // The sensor flags matter only for long names; for other conventions they are dropped.
    if (convention != ZData::NamingConventionID::LongName)
        return CheckDuplicateMeasurementName(name, convention);
    // Sensors are passed over only when the name being checked belongs to a non-sensor and
    // ignoreSensors is set. With checkedIsSensor true, sensors are compared whatever ignoreSensors
    // says.
    const bool passOverSensors = ignoreSensors && !checkedIsSensor;
    for (const ZDataSource* source : mDataSources) {
        if (source->IsDeleted())
            continue;
        if (passOverSensors && Kind::IsSensorMeasurement(source->GetDataSourceType()))
            continue;
        if (source->MatchesLongName(name))
            return true;
    }
    return false;
}

bool ZDataRepository::CheckDuplicateMeasurementNameWithID(const QString& name,
                                                          ZData::NamingConventionID::Enum convention,
                                                          const ExperimentUID& id) const
{
    const ZDataSource* source = FindDataSource(id);
    if (!source)
        return CheckDuplicateMeasurementName(name, convention);
    if (convention == ZData::NamingConventionID::LongName && source->GetLongName() == name)
        return true;
    QString checked = name;
    // A source that shows a qualifier is checked under the name with that qualifier built in, not
    // under the bare name passed in.
    if (source->GetShowDataSourceNameQualifier())
        checked = QStringHelper::BuildDataName(name, source->GetDataSourceNameQualifier(), false, false);
    return CheckDuplicateMeasurementName(checked, convention, Kind::IsSensorMeasurement(source->GetDataSourceType()),
                                         true);
}

QString ZDataRepository::GetNamingConventionName(ZData::IDataSource* source)
{
    if (!source)
        return QString();
    switch (source->GetNamingConvention()) {
    case ZData::NamingConventionID::ShortName:
        return source->GetShortName();
    case ZData::NamingConventionID::LongName:
        return source->GetLongName();
    case ZData::NamingConventionID::SymbolName:
        return source->GetSymbolName();
    case ZData::NamingConventionID::MeasurementName:
        return source->GetMeasurementName();
    default:
        return source->GetGenericName();
    }
}
