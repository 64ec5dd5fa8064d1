/*
 * Writes the two time measurements of a repository, the master time and the data timer, each as
 * one child element of the given parent. Both draw their static ID when it is null and share a
 * block of fixed attributes. The master time takes its names and unit from the repository's time
 * source if there is one, while the data timer uses constants only.
 */
#include "ImportModel/TimeBases.h"

#include "Enumerations/ZGenericMeasurementType.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Repository/IRepository.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sources/IDataSource.h"
#include "Xml/DomUtils.h"

#include <QDomDocument>

namespace ImportHelper {

ExperimentUID MasterTime::sMasterTimeUniqueID;
ExperimentUID DataTimer::sDataTimerUniqueID;

namespace {

constexpr int kSeconds = 256;
constexpr int kTimeType = 1;

// The attributes common to both measurements; the ID and visibility are all that differ. The ID
// must be set by the caller first, as it is written as it stands.
void WriteFixedAttributes(QDomElement& element, const ExperimentUID& id, bool visible)
{
    element.setAttribute(QStringLiteral("ShowUnits"), 1);
    element.setAttribute(QStringLiteral("EUID"), id.toString());
    element.setAttribute(QStringLiteral("GenericType"), kTimeType);
    DomUtils::WriteBool(element, QStringLiteral("Visible"), visible);
    element.setAttribute(QStringLiteral("NamingConvention"), 2);
    element.setAttribute(QStringLiteral("DefaultPrecision"), 2.0);
    element.setAttribute(QStringLiteral("DefaultMinimumDisplayValue"), 0.0);
    element.setAttribute(QStringLiteral("DefaultMaximumDisplayValue"), 10.0);
}

} // namespace

void MasterTime::WriteToDOM(QDomElement& parent, ZNumberFormatter* formatter)
{
    // Only a null ID is replaced, so one assigned from elsewhere before the write is kept and
    // written.
    if (sMasterTimeUniqueID.isNull())
        sMasterTimeUniqueID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    // Without a repository the time source is taken as absent.
    ZData::IRepository* repository = ZData::Repository();
    // A repository that has no source for its time token also gives null here and leads to the
    // fallback names below.
    ZData::IDataSource* time
        = repository ? repository->GetDataSource(repository->GetTimeDataToken().GetDataSourceID()) : nullptr;

    QDomElement element = parent.ownerDocument().createElement(QStringLiteral("MasterTimeMeasurement"));
    // The element can be appended before it is filled, because the handle and the tree share one
    // node.
    parent.appendChild(element);
    if (time) {
        element.setAttribute(QStringLiteral("MeasurementName"), time->GetMeasurementName());
        element.setAttribute(QStringLiteral("LongName"), time->GetLongName());
        element.setAttribute(QStringLiteral("ShortName"), time->GetShortName());
        element.setAttribute(QStringLiteral("SymbolName"), time->GetSymbolName());
        element.setAttribute(QStringLiteral("DefaultUnit"), int(time->GetDefaultUnit()));
    } else {
        // The fallback uses one localized name for the measurement, long, and short names, so
        // every attribute of the other branch is present here too.
        const QString name = ZHWResourceInfo::Instance()->GetLocalizedGenericMeasurementName(
            ZData::GenericMeasurementType::Enum(kTimeType));
        element.setAttribute(QStringLiteral("MeasurementName"), name);
        element.setAttribute(QStringLiteral("LongName"), name);
        element.setAttribute(QStringLiteral("ShortName"), name);
        element.setAttribute(QStringLiteral("SymbolName"), QStringLiteral("t"));
        element.setAttribute(QStringLiteral("DefaultUnit"), kSeconds);
    }
    WriteFixedAttributes(element, sMasterTimeUniqueID, true);
    // The formatter belongs to the caller and is only read for this call; without one nothing is
    // written for it.
    if (formatter)
        DomUtils::WriteNumberFormatter(element, QStringLiteral("DataSourceNumberFormatter"), *formatter);
}

void DataTimer::WriteToDOM(QDomElement& parent)
{
    if (sDataTimerUniqueID.isNull())
        sDataTimerUniqueID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    QDomElement element = parent.ownerDocument().createElement(QStringLiteral("DataTimerMeasurement"));
    parent.appendChild(element);
    // The names are written as empty attributes rather than left out, so the element has the same
    // naming attributes as the master time.
    element.setAttribute(QStringLiteral("MeasurementName"), QString());
    element.setAttribute(QStringLiteral("LongName"), QString());
    element.setAttribute(QStringLiteral("ShortName"), QString());
    element.setAttribute(QStringLiteral("SymbolName"), QString());
    element.setAttribute(QStringLiteral("DefaultUnit"), kSeconds);
    // Unlike the master time, the data timer is written as not visible.
    WriteFixedAttributes(element, sDataTimerUniqueID, false);
    element.setAttribute(QStringLiteral("Period"), 1);
    element.setAttribute(QStringLiteral("DataGroup"), 0);
}

} // namespace ImportHelper
