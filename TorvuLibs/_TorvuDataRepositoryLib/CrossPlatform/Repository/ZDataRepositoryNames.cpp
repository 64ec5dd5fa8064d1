#include "Repository/ZDataRepository.h"

#include "Sources/ZDataSource.h"

namespace {

bool IsLiveSensorMeasurement(const ZDataSource* source)
{
    return !source->IsDeleted() && ZData::DataSourceType::IsSensorMeasurement(source->GetDataSourceType());
}

} // namespace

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
    for (ZDataSource* holder : holdersOfNew)
        holder->SetShowDataSourceNameQualifier(true);
}

void ZDataRepository::DetermineWhichMeasurementsNeedToShowSymbolChannelID()
{
    QList<ZDataSource*> sensors;
    for (ZDataSource* candidate : mDataSources)
        if (IsLiveSensorMeasurement(candidate))
            sensors.append(candidate);
    for (ZDataSource* p : sensors) {
        bool any = false;
        for (ZDataSource* q : sensors) {
            if (q == p)
                continue;
            if (q->GetDataSourceNameQualifier() != p->GetDataSourceNameQualifier()
                && q->GetSymbolName() == p->GetSymbolName()) {
                any = true;
                q->SetShowSymbolQualifierName(true);
            }
        }
        p->SetShowSymbolQualifierName(any);
    }
}
