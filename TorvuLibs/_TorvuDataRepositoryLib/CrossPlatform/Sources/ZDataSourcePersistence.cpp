/*
 * Writes a data source's settings as attributes of one XML element and reads them back, with a
 * child element for each relationship to another source. Save and Open share the key constants
 * below, so both sides must keep to the same spelling and the same number codes. Open takes the
 * names from the element only for a virtual sensor measurement or when ReadSourceNamesFromFile
 * agrees; the other settings do not depend on that choice. Related sources and error data sets are
 * restored by identifier alone, so they need not exist yet when this source is opened.
 */
#include "Sources/ZDataSource.h"

#include "Locale/ZLocaleSettings.h"
#include "Xml/DomUtils.h"

#include <QDomDocument>

namespace {

const QString kMeasurementName = QStringLiteral("MeasurementName");
const QString kLongName = QStringLiteral("LongName");
const QString kShortName = QStringLiteral("ShortName");
const QString kSymbolName = QStringLiteral("SymbolName");
const QString kShowMeasurementSymbol = QStringLiteral("ShowMeasurementSymbol");
const QString kBaseUnit = QStringLiteral("BaseUnit");
const QString kDefaultUnit = QStringLiteral("DefaultUnit");
const QString kNamingConvention = QStringLiteral("NamingConvention");
const QString kEUID = QStringLiteral("EUID");
const QString kGenericType = QStringLiteral("GenericType");
const QString kCustomGenericType = QStringLiteral("CustomGenMeasTypeString");
const QString kVisible = QStringLiteral("Visible");
const QString kCustomUnit = QStringLiteral("CustomUnitString");
const QString kShowUnits = QStringLiteral("ShowUnits");
const QString kMinimumDisplay = QStringLiteral("DefaultMinimumDisplayValue");
const QString kMaximumDisplay = QStringLiteral("DefaultMaximumDisplayValue");
const QString kDefaultAccuracy = QStringLiteral("DefaultAccuracy");
const QString kUsePreferredColor = QStringLiteral("UsePreferredColor");
const QString kPreferredColor = QStringLiteral("PreferredColor");
const QString kAccuracyType = QStringLiteral("AccuracyType");
const QString kMinAccuracy = QStringLiteral("MinAccuracy");
const QString kMaxAccuracy = QStringLiteral("MaxAccuracy");
const QString kNumberFormatter = QStringLiteral("DataSourceNumberFormatter");
const QString kRelationship = QStringLiteral("DataSourceRelationship");
const QString kRelationshipType = QStringLiteral("RelationshipType");
const QString kRelationshipSourceType = QStringLiteral("RelationshipDataSourceType");
const QString kRelationshipSourceID = QStringLiteral("RelationshipDataSourceID");
const QString kMeasurementIsVirtual = QStringLiteral("MeasurementIsVirtual");

// Generic type codes that older files used for today's codes.
constexpr int kLegacyGenericType = 71;
constexpr int kLegacyGenericTypeNow = 34;

// Wraps a stored source identifier in a token with no set, type or unit, because the identifier is
// the part of the token that Save writes.
ZDataToken SourceOnlyToken(const QString& text)
{
    return ZDataToken(ExperimentUID(text), ZData::NullSetID, ZData::DataSourceType::Undefined, ZData::UnitType::None);
}

} // namespace

void ZDataSource::Save(QDomElement& element)
{
    element.setAttribute(kMeasurementName, GetMeasurementName());
    element.setAttribute(kLongName, GetLongName());
    element.setAttribute(kShortName, GetShortName());
    element.setAttribute(kSymbolName, GetSymbolName());
    DomUtils::WriteBool(element, kShowMeasurementSymbol, GetShowMeasurementSymbol());
    // Enums are stored as their numbers, so renumbering one changes the meaning of saved files: a
    // naming convention of 2 is read back as LongName.
    element.setAttribute(kBaseUnit, int(GetBaseUnit()));
    element.setAttribute(kDefaultUnit, int(GetDefaultUnit()));
    element.setAttribute(kNamingConvention, int(GetNamingConvention()));
    element.setAttribute(kEUID, GetID().toString());
    element.setAttribute(kGenericType, mGenericMeasurementType);
    // Inside the class the bare name means a numeric type code; the leading :: is needed to reach
    // this file's key string of the same name.
    if (mGenericMeasurementType == kCustomGenericType)
        element.setAttribute(::kCustomGenericType, mCustomGenericTypeString);
    DomUtils::WriteBool(element, kVisible, mVisible);
    // A missing attribute stands for "no custom unit", which Open turns back into a null pointer;
    // an empty custom unit is still written and stays distinct from none.
    if (mCustomUnitString)
        element.setAttribute(kCustomUnit, *mCustomUnitString);
    DomUtils::WriteBool(element, kShowUnits, mShowUnits);
    element.setAttribute(kMinimumDisplay, GetMinimumTypicalValue());
    element.setAttribute(kMaximumDisplay, GetMaximumTypicalValue());
    element.setAttribute(kDefaultAccuracy, GetDefaultAccuracy());
    DomUtils::WriteBool(element, kUsePreferredColor, mUsePreferredColor);
    element.setAttribute(kPreferredColor, mPreferredColor.GetColor());
    const ZData::ErrorUncertaintyType::Enum type = GetErrorUncertaintyType();
    element.setAttribute(kAccuracyType, int(type));
    // The same two attributes hold source identifiers for DataSets and plain numbers for the other
    // types, so a reader must know the accuracy type before it can interpret them.
    if (type == ZData::ErrorUncertaintyType::DataSets) {
        element.setAttribute(kMinAccuracy, GetMinimumErrorUncertaintyDataToken().GetDataSourceID().toString());
        element.setAttribute(kMaxAccuracy, GetMaximumErrorUncertaintyDataToken().GetDataSourceID().toString());
    } else {
        element.setAttribute(kMinAccuracy, GetMinimumErrorUncertainty(type));
        element.setAttribute(kMaxAccuracy, GetMaximumErrorUncertainty(type));
    }
    DomUtils::WriteNumberFormatter(element, kNumberFormatter, GetNumberFormatter());
    QDomDocument document = element.ownerDocument();
    for (const ZDataSourceRelationship* record : mRelatedSources) {
        QDomElement child = document.createElement(kRelationship);
        child.setAttribute(kRelationshipType, int(record->mType));
        child.setAttribute(kRelationshipSourceType, int(record->mRelatedType));
        child.setAttribute(kRelationshipSourceID, record->mRelatedID.toString());
        element.appendChild(child);
    }
}

void ZDataSource::Open(QDomElement& element)
{
    bool isVirtual = false;
    // Only sensor measurements look at the virtual flag. When it is set, the names are taken from
    // the element without asking ReadSourceNamesFromFile.
    if (GetDataSourceType() == ZData::DataSourceType::SensorMeasurement)
        DomUtils::ReadBool(element, kMeasurementIsVirtual, isVirtual);
    if (isVirtual || ReadSourceNamesFromFile()) {
        // A missing name attribute reads as an empty string, so on this path it blanks the name
        // instead of keeping the present one.
        SetLongName(element.attribute(kLongName));
        SetShortName(element.attribute(kShortName));
        SetSymbolName(element.attribute(kSymbolName));
        mMeasurementName = element.attribute(kMeasurementName);
    }

    mGenericMeasurementType = element.attribute(kGenericType).toInt();
    // A stored 71 becomes 34 here, before the type is used further, so the next Save writes 34. A
    // missing or non-numeric attribute gives 0.
    if (mGenericMeasurementType == kLegacyGenericType)
        mGenericMeasurementType = kLegacyGenericTypeNow;
    if (mGenericMeasurementType == kCustomGenericType && element.hasAttribute(::kCustomGenericType))
        mCustomGenericTypeString = element.attribute(::kCustomGenericType);

    // The saved identifier replaces the present one, so that references stored by identifier can
    // match this source again.
    mID = ExperimentUID(element.attribute(kEUID));

    if (element.hasAttribute(kCustomUnit)) {
        if (!mCustomUnitString)
            mCustomUnitString = std::make_unique<QString>();
        *mCustomUnitString = element.attribute(kCustomUnit);
    } else {
        mCustomUnitString.reset();
    }

    bool showSymbol = false;
    DomUtils::ReadBool(element, kShowMeasurementSymbol, showSymbol);
    SetShowMeasurementSymbol(showSymbol);
    DomUtils::ReadBool(element, kVisible, mVisible);
    // Without this test a missing attribute would turn the base unit into 0. The default unit and
    // naming convention below have no such test and are set from 0 in that case, which for the
    // convention is GenericName.
    if (element.hasAttribute(kBaseUnit))
        mBaseUnit = element.attribute(kBaseUnit).toInt();
    SetDefaultUnit(ZData::UnitType::Enum(element.attribute(kDefaultUnit).toInt()));
    SetNamingConvention(ZData::NamingConventionID::Enum(element.attribute(kNamingConvention).toInt()));
    // Read into a local so that the result passes through SetShowUnits and not straight into the
    // field.
    bool showUnits = mShowUnits;
    DomUtils::ReadBool(element, kShowUnits, showUnits);
    SetShowUnits(showUnits);

    SetMinimumTypicalValue(element.attribute(kMinimumDisplay).toDouble());
    SetMaximumTypicalValue(element.attribute(kMaximumDisplay).toDouble());
    // The present accuracy survives a missing attribute, while the two display limits above become
    // 0.0.
    if (element.hasAttribute(kDefaultAccuracy))
        SetDefaultAccuracy(element.attribute(kDefaultAccuracy).toDouble());

    if (element.hasAttribute(kAccuracyType)) {
        // The type has to be set first, since it decides how the two limits are read and which
        // stored pair they go to. With AccuracyType 1 and MinAccuracy 0.5, the fixed-value minimum
        // becomes 0.5 and the percentage pair is not addressed. Without an accuracy type the
        // limits are left unread.
        SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum(element.attribute(kAccuracyType).toInt()));
        const ZData::ErrorUncertaintyType::Enum type = GetErrorUncertaintyType();
        if (type == ZData::ErrorUncertaintyType::DataSets) {
            SetMaximumErrorUncertaintyDataToken(SourceOnlyToken(element.attribute(kMaxAccuracy)));
            SetMininumErrorUncertaintyDataToken(SourceOnlyToken(element.attribute(kMinAccuracy)));
        } else {
            SetMaximumErrorUncertainty(element.attribute(kMaxAccuracy).toDouble(), type);
            SetMinimumErrorUncertainty(element.attribute(kMinAccuracy).toDouble(), type);
        }
    }

    ZNumberFormatter formatter;
    DomUtils::ReadNumberFormatter(element, kNumberFormatter, formatter);
    SetNumberFormatter(formatter);

    mUsePreferredColor = false;
    // Reset first, so that an element without a colour gives the default one and not the colour
    // held before.
    mPreferredColor = ZColor();
    DomUtils::ReadBool(element, kUsePreferredColor, mUsePreferredColor);
    if (element.hasAttribute(kPreferredColor))
        mPreferredColor = ZColor(element.attribute(kPreferredColor).toUInt());

    // The related sources may not be open yet: no duplicate test, no subscription.
    for (QDomElement child = element.firstChildElement(kRelationship); !child.isNull();
         child = child.nextSiblingElement(kRelationship)) {
        // A relationship without an identifier points at nothing and is passed over.
        if (!child.hasAttribute(kRelationshipSourceID))
            continue;
        // The fallback "-1" matches no listed relationship or role. A plain toInt on a missing
        // attribute would give 0, which means DerivedFrom and FirstSnapshotRole.
        mRelatedSources.append(new ZDataSourceRelationship{
            ZDataRelationshipType::Enum(child.attribute(kRelationshipType, QStringLiteral("-1")).toInt()),
            ZRelatedDataSourceType::Enum(child.attribute(kRelationshipSourceType, QStringLiteral("-1")).toInt()),
            ExperimentUID(child.attribute(kRelationshipSourceID))});
    }
}

// Decides whether saved names replace the present ones. The locale setting overrides the rest;
// without it, time measurements and experimental constants keep their present names, sensor
// measurements take the saved ones only if timer based, and other types take them.
bool ZDataSource::ReadSourceNamesFromFile() const
{
    if (ZLocaleSettings::sLocaleSettingsInstance.ReadSavedSensorMeasurementNamesFromFile())
        return true;
    switch (GetDataSourceType()) {
    case ZData::DataSourceType::SensorMeasurement: {
        bool timerBased = false;
        // The return value tells whether the question was answered and the argument carries the
        // answer, so both must be true.
        return GetDataSourceInterface()->IsTimerBased(timerBased) && timerBased;
    }
    case ZData::DataSourceType::TimeMeasurement:
    case ZData::DataSourceType::ExperimentalConstant:
        return false;
    default:
        return true;
    }
}
