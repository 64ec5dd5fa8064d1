/*
 * Keeps a user-defined measurement's type and unit in step with the sensor's calibration, and
 * saves and restores naming and number format choices as XML attributes. The setters act only on a
 * user-defined custom measurement and pass each change to both the base class and the calibration.
 * Opening lets the base class read first, then settles what it read against the hardware: ordinary
 * sensors get their former type back, while a custom one pushes the loaded type and unit into its
 * calibration. The two user-changed flags record that the number format no longer simply follows
 * the hardware.
 */
#include "Sources/ZSensorMeasurement.h"

#include "Xml/DomUtils.h"
#include "Zelka/ICalibration.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"

#include <QDomElement>

namespace {

// These names are part of the document format; changing one makes the value in existing documents
// unreadable.
const QString kChannelIDName = QStringLiteral("ChannelIDName");
const QString kShowChannelIDName = QStringLiteral("ShowChannelIDName");
const QString kUserChangedOutputFormatMode = QStringLiteral("UserChangedOutputFormatMode");
const QString kUserChangedDigitsCount = QStringLiteral("UserChangedDigitsCount");
const QString kLongNameDiffers = QStringLiteral("LongNameDiffers");
const QString kShortNameDiffers = QStringLiteral("ShortNameDiffers");
const QString kSymbolNameDiffers = QStringLiteral("SymbolNameDiffers");
const QString kRealSensorMeasurementID = QStringLiteral("RealSensorMeasurementID");

constexpr int kCustomGenericType = 1000;
// When mBaseUnit has this value, Open takes the unit from the custom text instead of from the
// number.
constexpr int kCustomUnit = 0x8000;

} // namespace

// ---- the custom sensor's user-defined measurement ----

// Used by the tests; nothing in the core calls it.
void ZSensorMeasurement::SetCustomGenericMeasurementTypeString(const QString& text)
{
    // The guard also has to vouch for mMeasurement, which is used below without a check; the other
    // setters and Open depend on it in the same way.
    if (!IsUserDefinedCustomMeasurement())
        return;
    ZDataSource::SetCustomGenericMeasurementTypeString(text);
    if (Zelka::ICalibration* calibration = mMeasurement->GetCalibration())
        calibration->SetGenericMeasurementType(ZData::GenericMeasurementType::Enum(kCustomGenericType), text);
}

void ZSensorMeasurement::SetCustomUnit(const QString& text, bool callerFlag)
{
    if (!IsUserDefinedCustomMeasurement())
        return;
    ZDataSource::SetCustomUnit(text, callerFlag);
    if (Zelka::ICalibration* calibration = mMeasurement->GetCalibration())
        calibration->SetCustomCalibrationUnit(text);
}

// Used by the tests; nothing in the core calls it.
void ZSensorMeasurement::SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                                   bool setDefaultToo, bool callerFlag)
{
    if (!IsUserDefinedCustomMeasurement())
        return;
    // The calibration is updated before the base class, the reverse of the other custom setters
    // here, so whatever the base call sets off already finds the new unit in the calibration.
    if (Zelka::ICalibration* calibration = mMeasurement->GetCalibration()) {
        calibration->SetGenericMeasurementType(type, QString());
        calibration->SetCalibrationUnitType(unit);
    }
    ZDataSource::SetGenericTypeAndBaseUnit(type, unit, setDefaultToo, callerFlag);
}

// Used by the tests; nothing in the core calls it.
void ZSensorMeasurement::SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString& text,
                                                     bool callerFlag)
{
    if (!IsUserDefinedCustomMeasurement())
        return;
    ZDataSource::SetGenericTypeAndCustomUnit(type, text, callerFlag);
    if (Zelka::ICalibration* calibration = mMeasurement->GetCalibration()) {
        calibration->SetGenericMeasurementType(type, QString());
        calibration->SetCustomCalibrationUnit(text);
    }
}

// Used by the tests; nothing in the core calls it.
void ZSensorMeasurement::SetNumberFormatter(ZNumberFormatter& formatter)
{
    // Compared before the base class stores the new formatter, since afterwards there would be no
    // difference to see. One call sets at most one flag: if both the mode and the digits change,
    // only the output format flag is raised. Neither flag is cleared here.
    const ZNumberFormatter current = GetNumberFormatter();
    if (formatter.GetNumericOutputFormatMode() != current.GetNumericOutputFormatMode())
        mUserChangedOutputFormatMode = true;
    else if (formatter.GetDisplayDigitsCount() != current.GetDisplayDigitsCount())
        mUserChangedDigitsCount = true;
    ZDataSource::SetNumberFormatter(formatter);
}

// ---- XML ----

void ZSensorMeasurement::Save(QDomElement& element)
{
    ZDataMeasurement::Save(element);
    element.setAttribute(kChannelIDName, mNameQualifier);
    DomUtils::WriteBool(element, kShowChannelIDName, mShowNameQualifier);
    DomUtils::WriteBool(element, kUserChangedOutputFormatMode, mUserChangedOutputFormatMode);
    DomUtils::WriteBool(element, kUserChangedDigitsCount, mUserChangedDigitsCount);
    if (mMeasurement) {
        // Written only when the name departs from the hardware's, so a missing attribute means
        // either an equal name or no hardware measurement at the time of saving.
        if (mLongName != mMeasurement->GetName())
            DomUtils::WriteBool(element, kLongNameDiffers, true);
        if (mShortName != mMeasurement->GetShortName())
            DomUtils::WriteBool(element, kShortNameDiffers, true);
        if (mSymbolName != mMeasurement->GetSymbol())
            DomUtils::WriteBool(element, kSymbolNameDiffers, true);
    }
    if (IsVirtual())
        element.setAttribute(kRealSensorMeasurementID, QUuid(mRealSensorMeasurementID).toString());
}

void ZSensorMeasurement::Open(QDomElement& element)
{
    // Remembered before the base class reads the element, because the type may have to be put back
    // and the unit change has to be reported with its old value.
    const int genericType = mGenericMeasurementType;
    const int baseUnit = mBaseUnit;
    ZDataMeasurement::Open(element);

    // A device under a virtual name keeps the qualifier its hardware gives.
    const Zelka::ISensor* sensor = GetSensor();
    const Zelka::IInterface* hardwareInterface = sensor ? sensor->GetInterface() : nullptr;
    // The setter is used so that listeners hear of a changed qualifier. A missing attribute reads
    // as an empty string and clears the qualifier.
    if (!hardwareInterface || !hardwareInterface->HasVirtualDeviceName())
        SetDataSourceNameQualifier(element.attribute(kChannelIDName));
    DomUtils::ReadBool(element, kShowChannelIDName, mShowNameQualifier);
    // Older documents did not say; a format other than the hardware's counts as the user's.
    if (!DomUtils::ReadBool(element, kUserChangedOutputFormatMode, mUserChangedOutputFormatMode) && mMeasurement
        && mMeasurement->GetOutputFormatMode() != 1)
        mUserChangedOutputFormatMode = true;
    // ReadBool has to come first in the condition, as it also fills the flag. Without the
    // attribute, a document with 3 digits on hardware with precision 2 counts as changed by the
    // user.
    if (!DomUtils::ReadBool(element, kUserChangedDigitsCount, mUserChangedDigitsCount) && mMeasurement
        && int(mMeasurement->GetPrecision()) != mNumberFormatter.GetDisplayDigitsCount())
        mUserChangedDigitsCount = true;
    if (element.hasAttribute(kRealSensorMeasurementID))
        mRealSensorMeasurementID = ExperimentUID(QUuid(element.attribute(kRealSensorMeasurementID)));

    const bool custom = IsUserDefinedCustomMeasurement();
    // For ordinary sensor measurements the hardware's type wins.
    if (mGenericMeasurementType != genericType && !IsVirtual() && !custom)
        mGenericMeasurementType = genericType;
    if (!custom)
        return;
    // Compared with the unit held before loading, so opening a document with the same unit raises
    // no event.
    if (mBaseUnit != baseUnit) {
        ZData::ZUnitChangedEventArgs args(baseUnit, mBaseUnit, false);
        RaiseBaseUnitChangedEvent(args);
    }
    if (Zelka::ICalibration* calibration = mMeasurement->GetCalibration()) {
        calibration->SetGenericMeasurementType(ZData::GenericMeasurementType::Enum(mGenericMeasurementType),
                                               mCustomGenericTypeString);
        // The text unit needs both the custom unit number and a non-empty text; the pointer may be
        // null and is tested before use. In other cases the unit number itself is handed over.
        if (mBaseUnit == kCustomUnit && mCustomUnitString && !mCustomUnitString->isEmpty())
            calibration->SetCustomCalibrationUnit(*mCustomUnitString);
        else
            calibration->SetCalibrationUnitType(ZData::UnitType::Enum(mBaseUnit));
    }
}
