/*
 * Decides which sensor measurements show a qualifier with their long name or symbol, so that
 * sources named alike can be told apart. Two methods recompute the flags over the live sensor
 * measurements, one for names and one for symbols. Three more react when a source that is no
 * sensor measurement is deleted, undeleted or renamed, and touch just the sensor measurements
 * whose long name matches. They read mDataSources, pass over deleted sensor measurements and
 * return at once while mResetInProgress is set, so changes made during a reset leave the flags as
 * they were.
 */
#include "Repository/ZDataRepository.h"

#include "Enumerations/ZSensorID.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/ZDataSource.h"
#include "Zelka/ISensor.h"

namespace {

bool IsLiveSensorMeasurement(const ZDataSource* source)
{
    return !source->IsDeleted() && ZData::DataSourceType::IsSensorMeasurement(source->GetDataSourceType());
}

// Null stands for a null source, another source type or a failed cast alike, so a caller has just
// the result to test.
const Zelka::ISensor* SensorOf(ZData::IDataSource* source)
{
    if (!source || !ZData::DataSourceType::IsSensorMeasurement(source->GetDataSourceType()))
        return nullptr;
    const auto* measurement = dynamic_cast<const ZData::ISensorMeasurement*>(source);
    return measurement ? measurement->GetSensor() : nullptr;
}

QList<ZDataSource*> SensorMeasurementsNamed(const QList<ZDataSource*>& sources, const QString& name)
{
    QList<ZDataSource*> holders;
    for (ZDataSource* candidate : sources)
        if (IsLiveSensorMeasurement(candidate) && candidate->MatchesLongName(name))
            holders.append(candidate);
    return holders;
}

bool IsActunaSensor(const Zelka::ISensor* sensor)
{
    return ZData::SensorID::IsActunaMotor(sensor->GetSensorID());
}

} // namespace

// True for two different Actuna motors on the same interface. The a != b test matters because the
// full recompute compares a measurement with its whole group, itself included, and two
// measurements of one sensor are no pair.
bool DataSourcesBelongToActunaSensors(ZData::IDataSource* first, ZData::IDataSource* second)
{
    const Zelka::ISensor* a = SensorOf(first);
    const Zelka::ISensor* b = SensorOf(second);
    return a && b && a != b && IsActunaSensor(a) && IsActunaSensor(b) && a->GetInterface() == b->GetInterface();
}

// Live sensor measurements are grouped by generic type, and a group shows its qualifiers as a
// whole. In a group that needs none, a member still shows its own when a live source of another
// kind matches its long name.
void ZDataRepository::DetermineWhichMeasurementsNeedToShowChannelID()
{
    if (mResetInProgress)
        return;
    QList<ZDataSource*> sensors;
    QList<ZDataSource*> others;
    for (ZDataSource* candidate : mDataSources) {
        if (candidate->IsDeleted())
            continue;
        (IsLiveSensorMeasurement(candidate) ? sensors : others).append(candidate);
    }
    QList<ZDataSource*> handled;
    for (ZDataSource* p : sensors) {
        if (handled.contains(p))
            continue;
        QList<ZDataSource*> group;
        for (ZDataSource* q : sensors)
            if (q->GetGenericMeasurementType() == p->GetGenericMeasurementType())
                group.append(q);
        bool needsQualifiers = false;
        // Comparing with p alone settles the qualifiers: if they all equal p's, they equal one
        // another. With A, A, B the third differs from p and all three members show theirs.
        for (ZDataSource* q : group) {
            if (DataSourcesBelongToActunaSensors(p->GetDataSourceInterface(), q->GetDataSourceInterface())
                || q->GetDataSourceNameQualifier() != p->GetDataSourceNameQualifier()) {
                needsQualifiers = true;
                break;
            }
        }
        for (ZDataSource* m : group) {
            bool show = needsQualifiers;
            for (int i = 0; !show && i < others.size(); ++i)
                show = m->MatchesLongName(others.at(i)->GetLongName());
            m->SetShowDataSourceNameQualifier(show);
            handled.append(m);
        }
    }
}

// With the other source gone, a lone holder of the name drops its qualifier; two or more keep
// theirs, since they still share the name among themselves.
void ZDataRepository::DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceDeletion(ZDataSource* source)
{
    if (mResetInProgress || !source || ZData::DataSourceType::IsSensorMeasurement(source->GetDataSourceType()))
        return;
    const QList<ZDataSource*> holders = SensorMeasurementsNamed(mDataSources, source->GetLongName());
    for (ZDataSource* holder : holders)
        holder->SetShowDataSourceNameQualifier(holders.size() != 1);
}

// The restored source has the name again, so even a single holder needs its qualifier.
void ZDataRepository::DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceUndeletion(ZDataSource* source)
{
    if (mResetInProgress || !source || ZData::DataSourceType::IsSensorMeasurement(source->GetDataSourceType()))
        return;
    for (ZDataSource* holder : SensorMeasurementsNamed(mDataSources, source->GetLongName()))
        holder->SetShowDataSourceNameQualifier(true);
}

void ZDataRepository::DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceNameChange(ZDataSource* source,
                                                                                          const QString& oldName,
                                                                                          const QString& newName)
{
    if (mResetInProgress || !source || ZData::DataSourceType::IsSensorMeasurement(source->GetDataSourceType()))
        return;
    QList<ZDataSource*> holdersOfOld;
    QList<ZDataSource*> holdersOfNew;
    for (ZDataSource* candidate : mDataSources) {
        if (!IsLiveSensorMeasurement(candidate))
            continue;
        if (candidate->MatchesLongName(oldName))
            holdersOfOld.append(candidate);
        if (candidate->MatchesLongName(newName))
            holdersOfNew.append(candidate);
    }
    for (ZDataSource* holder : holdersOfOld)
        holder->SetShowDataSourceNameQualifier(holdersOfOld.size() > 1);
    // Must follow the loop above: a measurement that matches both names is in both lists and has
    // to end with its qualifier shown.
    for (ZDataSource* holder : holdersOfNew)
        holder->SetShowDataSourceNameQualifier(true);
}

void ZDataRepository::DetermineWhichMeasurementsNeedToShowSymbolChannelID()
{
    if (mResetInProgress)
        return;
    QList<ZDataSource*> sensors;
    for (ZDataSource* candidate : mDataSources)
        if (IsLiveSensorMeasurement(candidate))
            sensors.append(candidate);
    for (ZDataSource* p : sensors) {
        bool any = false;
        for (ZDataSource* q : sensors) {
            if (q == p)
                continue;
            // An equal symbol counts only when the qualifiers differ, as equal qualifiers would
            // not tell the two apart. Symbol T with qualifiers A and B marks both measurements; T
            // with A and A marks neither.
            if (q->GetDataSourceNameQualifier() != p->GetDataSourceNameQualifier()
                && q->GetSymbolName() == p->GetSymbolName()) {
                any = true;
                // The test is symmetric, so q's own turn in the outer loop comes to the same
                // answer and does not undo this.
                q->SetShowSymbolQualifierName(true);
            }
        }
        p->SetShowSymbolQualifierName(any);
    }
}
