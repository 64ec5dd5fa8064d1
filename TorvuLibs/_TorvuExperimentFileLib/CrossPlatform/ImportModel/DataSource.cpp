/*
 * Writes imported data sources as "DataSource" elements and resolves their unit names.
 * AppendDataSourceElement fixes the order: the element is created and attached, the common
 * attributes are written, then WriteExtraDataSourceElementInfo adds those of the particular type.
 * A measurement then puts its data sets inside the same element, with their values or, for
 * calculations, with attributes only. Units and flags must be set before writing, since the
 * element takes their values at that moment.
 */
#include "ImportModel/DataSource.h"

#include "Enumerations/ZDataKinds.h"
#include "ImportModel/DataSet.h"
#include "Resources/ZHWResourceInfo.h"
#include "Xml/DomUtils.h"

#include <QDomDocument>

namespace ImportHelper {

namespace {

constexpr int kCustomUnit = 0x8000;
constexpr int kNamingConvention = 2;
constexpr double kDefaultPrecision = 2.0;

} // namespace

// Sources with nothing beyond the common attributes use this empty form.
void DataSource::WriteExtraDataSourceElementInfo(QDomElement&) {}

QDomElement DataSource::AppendDataSourceElement(QDomElement& parent)
{
    QDomElement element = parent.ownerDocument().createElement(QStringLiteral("DataSource"));
    parent.appendChild(element);
    WriteCommonDataSourceElement(element);
    // Runs after the common attributes, so an extra attribute of the same name would replace the
    // common one.
    WriteExtraDataSourceElementInfo(element);
    // The element is returned so that a measurement can add its data sets as children.
    return element;
}

void DataSource::WriteToDOM(QDomElement& parent)
{
    AppendDataSourceElement(parent);
}

void DataSource::WriteCommonDataSourceElement(QDomElement& element)
{
    element.setAttribute(QStringLiteral("DataMeasSourceType"), mDataSourceType);
    element.setAttribute(QStringLiteral("MeasurementName"), mName);
    element.setAttribute(QStringLiteral("LongName"), mName);
    element.setAttribute(QStringLiteral("ShortName"), QString());
    element.setAttribute(QStringLiteral("SymbolName"), QString());
    element.setAttribute(QStringLiteral("BaseUnit"), mBaseUnit);
    element.setAttribute(QStringLiteral("DefaultUnit"), mDefaultUnit);
    element.setAttribute(QStringLiteral("NamingConvention"), kNamingConvention);
    element.setAttribute(QStringLiteral("EUID"), mEUID.toString());
    element.setAttribute(QStringLiteral("GenericType"), mGenericMeasurementType);
    DomUtils::WriteBool(element, QStringLiteral("Visible"), mVisible);
    // Left out when empty, which is also the case for a custom unit made from an empty name.
    if (!mCustomUnitString.isEmpty())
        element.setAttribute(QStringLiteral("CustomUnitString"), mCustomUnitString);
    DomUtils::WriteBool(element, QStringLiteral("ShowUnits"), true);
    element.setAttribute(QStringLiteral("DefaultPrecision"), kDefaultPrecision);
    // The accuracy is written only together with a known range. Without one, the display range is
    // 0 to 10 and no accuracy attribute appears.
    if (mHasRangeAndAccuracy) {
        element.setAttribute(QStringLiteral("DefaultAccuracy"), mRangeAndAccuracy.mAccuracy);
        element.setAttribute(QStringLiteral("DefaultMinimumDisplayValue"), mRangeAndAccuracy.mRangeMinimum);
        element.setAttribute(QStringLiteral("DefaultMaximumDisplayValue"), mRangeAndAccuracy.mRangeMaximum);
    } else {
        element.setAttribute(QStringLiteral("DefaultMinimumDisplayValue"), 0.0);
        element.setAttribute(QStringLiteral("DefaultMaximumDisplayValue"), 10.0);
    }
    if (mHasNumberFormat)
        DomUtils::WriteNumberFormatter(element, QStringLiteral("DataSourceNumberFormatter"), mNumberFormatter);
}

// A known name sets the base and default unit alike, along with the generic type. An empty or
// unknown name gives the custom unit with generic type 0 and keeps the text for the
// "CustomUnitString" attribute.
void DataSource::SetUnitsName(const QString& text)
{
    UnitTypeInfo info;
    if (!text.isEmpty() && ImportedUnitNameFound(text, info)) {
        mDefaultUnit = mBaseUnit = info.unitType;
        mGenericMeasurementType = info.genericMeasurementType;
        return;
    }
    mGenericMeasurementType = 0;
    mDefaultUnit = mBaseUnit = kCustomUnit;
    mCustomUnitString = text;
}

bool ImportedUnitNameFound(const QString& text, UnitTypeInfo& info)
{
    const QMap<QString, UnitTypeInfo>& units = ZHWResourceInfo::Instance()->GetUnitStringToUnitTypeInfoMap();
    auto found = units.constFind(text);
    // The exact text is tried first. Only then is a leading "deg" replaced by the degree sign, so
    // "degC" is looked up again as the sign followed by "C".
    if (found == units.constEnd() && text.startsWith(QLatin1String("deg")))
        found = units.constFind(QChar(0x00B0) + text.mid(3));
    // On failure info is left as the caller passed it.
    if (found == units.constEnd())
        return false;
    info = found.value();
    return true;
}

void ExperimentalConstantDataSource::WriteExtraDataSourceElementInfo(QDomElement& element)
{
    element.setAttribute(QStringLiteral("Value"), mValue);
}

void ImmediateCalculationDataSource::WriteExtraDataSourceElementInfo(QDomElement& element)
{
    element.setAttribute(QStringLiteral("Value"), mValue);
}

// The measurement owns the sets in its list, so a set must not be deleted elsewhere or be listed
// in a second measurement.
DataMeasurement::~DataMeasurement()
{
    qDeleteAll(mDataSets);
}

// Plain measurements are always written in the Run group; the user-entered and calculated types
// choose their own.
void DataMeasurement::WriteExtraDataSourceElementInfo(QDomElement& element)
{
    element.setAttribute(QStringLiteral("DataGroup"), int(ZData::DataParameter::DataGroup::Run));
}

// Writes the sets in list order, each with its stored values.
void DataMeasurement::WriteDataSets(QDomElement& element)
{
    for (DataSet* set : qAsConst(mDataSets))
        set->WriteToDOM(element);
}

void DataMeasurement::WriteToDOM(QDomElement& parent)
{
    // The source element has all its attributes before the first data set is added to it.
    QDomElement element = AppendDataSourceElement(parent);
    WriteDataSets(element);
}

// Takes over ownership of the set. Null is ignored, and so is a set already listed, which the
// destructor would otherwise delete twice.
void DataMeasurement::AddDataSet(DataSet* set)
{
    if (set && !mDataSets.contains(set))
        mDataSets.append(set);
}

UserEnteredMeasurement::UserEnteredMeasurement()
{
    mDataSourceType = ZData::DataSourceType::UserEnteredDataMeasurement;
}

void UserEnteredMeasurement::WriteExtraDataSourceElementInfo(QDomElement& element)
{
    using Group = ZData::DataParameter::DataGroup;
    // The group follows mDataSetsTrackRuns in both branches below, although the flag itself is
    // written only in the second.
    element.setAttribute(QStringLiteral("DataGroup"), int(mDataSetsTrackRuns ? Group::Run : Group::UserEnteredData));
    element.setAttribute(QStringLiteral("UserDataType2"), mUserDataType);
    element.setAttribute(QStringLiteral("UserBuffStorageType"), int(ZData::BufferStorageType::String));
    // Either the three separate flags or the single combined one is written, never both.
    if (mIndividualRunTracking) {
        DomUtils::WriteBool(element, QStringLiteral("DataSetCreationFollowsRuns"), mDataSetCreationFollowsRuns);
        DomUtils::WriteBool(element, QStringLiteral("DataSetDeletionFollowsRuns"), mDataSetDeletionFollowsRuns);
        DomUtils::WriteBool(element, QStringLiteral("NewDataSetCopiesPriorDataSet"), mNewDataSetCopiesPriorDataSet);
    } else {
        DomUtils::WriteBool(element, QStringLiteral("DataSetsTrackRuns"), mDataSetsTrackRuns);
    }
    DomUtils::WriteBool(element, QStringLiteral("AutoDetectNumberFormat"), mAutoDetectNumberFormat);
}

// Switches the output to the three separate flags. The creation flag also sets mDataSetsTrackRuns,
// which decides the written group: (true, false, true) gives the Run group with creation on,
// deletion off and copying on.
void UserEnteredMeasurement::SetIndividualFieldsForRunTracking(bool creationFollowsRuns, bool deletionFollowsRuns,
                                                               bool copiesPriorDataSet)
{
    mIndividualRunTracking = true;
    mDataSetsTrackRuns = mDataSetCreationFollowsRuns = creationFollowsRuns;
    mDataSetDeletionFollowsRuns = deletionFollowsRuns;
    mNewDataSetCopiesPriorDataSet = copiesPriorDataSet;
}

// A model range is written as naturally independent whatever mDataGroup holds; other calculations
// write their own group.
void CalculationMeasurement::WriteExtraDataSourceElementInfo(QDomElement& element)
{
    const bool modelRange = mDataSourceType == ZData::DataSourceType::ModelRangeMeasurement;
    element.setAttribute(QStringLiteral("DataGroup"),
                         modelRange ? int(ZData::DataParameter::DataGroup::NaturalIndependent) : mDataGroup);
}

// Writes the attributes of each set without its values, unlike the form for plain measurements.
void CalculationMeasurement::WriteDataSets(QDomElement& element)
{
    for (DataSet* set : qAsConst(mDataSets))
        set->WriteAttributesToDOM(element);
}

// Reaches only the sets listed at the time of the call; one added later keeps its own group. A set
// writes this group only if it is grouped data outside a run group.
void CalculationMeasurement::SetDataGroupType(ZData::DataParameter::DataGroup::Enum group)
{
    using Group = ZData::DataParameter::DataGroup;
    mDataGroup = group;
    for (DataSet* set : qAsConst(mDataSets))
        set->mDataGroup = group;
    // Only a single set is renumbered, so that several sets keep the numbers that tell them apart.
    if ((group == Group::UserEnteredData || group == Group::MixedDataCalculation) && mDataSets.size() == 1)
        mDataSets.first()->mDataGroupNumber = 1;
}

} // namespace ImportHelper
