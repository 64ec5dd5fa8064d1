/*
 * Answers requests for unit data out of the catalogue, through one shared static object. Once
 * Install has given that object to ZUnitManager, document requests copy DatasheetManager's
 * document under the shared lock, while unit names and measurement defaults are passed straight on
 * to the class that looks them up.
 */
#include "Catalogue/DatasheetUnitResources.h"

#include "Catalogue/DatasheetManager.h"
#include "Catalogue/HWResourceLock.h"
#include "Resources/ZHWResourceInfo.h"
#include "Units/ZUnitManager.h"

#include "Threads/ZMutex.h"

DatasheetUnitResources* DatasheetUnitResources::Instance()
{
    static DatasheetUnitResources resources;
    return &resources;
}

void DatasheetUnitResources::Install()
{
    ZUnitManager::SetUnitResources(Instance());
}

QDomDocument DatasheetUnitResources::GetDatasheetsDocument() const
{
    // Held just while the handle is copied; the returned QDomDocument shares the catalogue's
    // nodes.
    ZMutexLocker locker(&HWResourceLock());
    return DatasheetManager::instance()->mDatasheetDoc;
}

QString DatasheetUnitResources::GetLocalizedUnitName(ZData::UnitType::Enum unit) const
{
    return ZHWResourceInfo::Instance()->GetLocalizedUnitName(unit);
}

bool DatasheetUnitResources::GetUnitFormatTypesFromSensorMeasurement(int sensorId, int measurementId,
                                                                     ZData::UnitType::Enum& metric,
                                                                     ZData::UnitType::Enum& usCustomary) const
{
    return DatasheetManager::instance()->GetUnitFormatTypesFromSensorMeasurement(sensorId, measurementId, metric,
                                                                                  usCustomary);
}
