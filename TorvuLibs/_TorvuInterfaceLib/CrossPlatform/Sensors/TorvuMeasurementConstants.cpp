// Constants and range selectors: measurements whose value the user sets and
// that other measurements of the same sensor follow. Some sensors keep the
// value in the device; a range selection reaches the interface and the
// precision of the other measurements.
#include "Sensors/TorvuMeasurement.h"

#include "Catalogue/DatasheetManager.h"
#include "Datasheets/DataSheet.h"
#include "Enumerations/ZSensorID.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TorvuInterface.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sensors/TorvuSensor.h"

#include <QDomDocument>
#include <QDomElement>
#include <QtEndian>

#include <cstring>

namespace {

// Sensors that keep every constant themselves, reached over the serial link.
bool KeepsConstantsOverSpi(int sensorId)
{
    return ZData::SensorID::IsBlockOxygenProbe(sensorId);
}

// Each command goes out alone as one byte. SetConstantValue sends four value bytes right after the
// write command, and GetConstantValue reads four right after the read command, so each pair must
// keep that order.
const unsigned char kSpiWriteConstant = 0x33;
const unsigned char kSpiReadConstant = 0x36;
// These two must equal the numbers ConstantTypeFromText gives "TDSConst" and "Salinity";
// reordering its table would make WritesConstantToDevice match the wrong constant.
const int kTdsConstant = 5;
const int kSalinity = 6;

bool WritesConstantToDevice(int sensorId, int constantType)
{
    return (sensorId == ZData::SensorID::TDSSensor && constantType == kTdsConstant)
           || (sensorId == ZData::SensorID::TextOxygenProbe && constantType == kSalinity);
}

// Has to hold before FirstChannelIdOf, which takes the first channel without checking the list.
bool HasInterfaceAndChannel(const TorvuSensor* sensor)
{
    return sensor && sensor->mInterface && !sensor->mChannels.isEmpty();
}

int FirstChannelIdOf(const TorvuSensor* sensor)
{
    return sensor->mChannels.first()->GetChannelID();
}

// The measurement's own datasheet element; null without one.
QDomElement DatasheetElementOf(const TorvuMeasurement& measurement)
{
    if (!measurement.mSensor)
        return QDomElement();
    QDomDocument document;
    QDomElement sensor = document.createElement(QStringLiteral("Sensor"));
    if (!DatasheetManager::instance()->GetDatasheet(measurement.mSensor->GetDatasheetID(), sensor))
        return QDomElement();
    return DataSheet::FindMeasurement(sensor, measurement.mID);
}

} // namespace

// Returns the table position plus one, so "SpeedOfSound" gives 1 and "Salinity" gives 6. Zero
// means no match, and FindMeasurementByConstType likewise treats 0 as no type. The loop limit must
// follow the table's length.
int TorvuMeasurement::ConstantTypeFromText(const QString& text)
{
    static const char* const kTypes[] = {"SpeedOfSound", "Declination", "RMSLinear",
                                         "RMSResolution", "TDSConst", "Salinity"};
    for (int i = 0; i < 6; ++i) {
        if (text == QLatin1String(kTypes[i]))
            return i + 1;
    }
    return 0;
}

// Splits alternating names and values at the colons: "A:1:B:2.5" gives two localized names and the
// values 1 and 2.5. The alternation keeps both lists aligned by index; a value that is not a
// number becomes 0.
void TorvuMeasurement::ReadConstantValues(const QString& text)
{
    mValueNames.clear();
    mValues.clear();
    const QStringList parts = text.split(QLatin1Char(':'));
    ZHWResourceInfo* strings = ZHWResourceInfo::Instance();
    for (int i = 0; i < parts.size(); ++i) {
        if (i % 2 == 0)
            mValueNames.append(strings->GetLocalizedSensorMeasurementName(parts[i]));
        else
            mValues.append(parts[i].toDouble());
    }
}

void TorvuMeasurement::SetConstantValue(double value)
{
    if (!mSensor || !mMacro)
        return;
    // Equal or reversed limits mean no limits, so a measurement with 0 and 0 takes the value as
    // given.
    if (mMinimum < mMaximum)
        value = qBound(mMinimum, value, mMaximum);
    mMacro->mPoint.y = value;

    if (KeepsConstantsOverSpi(mSensor->mSensorID) && HasInterfaceAndChannel(mSensor)) {
        const int channel = FirstChannelIdOf(mSensor);
        // The link carries a 32-bit float, so the value may lose precision here. memcpy takes over
        // its bit pattern, and the explicit little-endian conversion makes the byte order
        // independent of the host.
        const float narrow = float(value);
        quint32 bits;
        std::memcpy(&bits, &narrow, sizeof bits);
        unsigned char bytes[4];
        qToLittleEndian<quint32>(bits, bytes);
        // The sensor answers nothing here; a failed write leaves its old constant.
        mSensor->mInterface->WriteSpiDataToSensor(channel, 1, &kSpiWriteConstant);
        mSensor->mInterface->WriteSpiDataToSensor(channel, 4, bytes);
    }
    if (WritesConstantToDevice(mSensor->mSensorID, mConstantType) && HasInterfaceAndChannel(mSensor))
        mSensor->mInterface->WriteConstantValueToSensor(mMacro->mPoint.y);

    // Zero is kept out because it would be the divisor. With a numerator of 100 in mParams[3], a
    // constant of 4 stores 25 in mParams[2], and GetConstantValue gets the 4 back as 100 / 25.
    if (value != 0.0 && mCalibrationID != 0) {
        // The constant divides a fixed numerator in the other measurement's conversion.
        TorvuMeasurement* scaled = mSensor->FindMeasurement(mCalibrationID);
        if (!scaled || !scaled->mMacro)
            return;
        scaled->mMacro->mParams[2] = scaled->mMacro->mParams[3] / value;
    }

    // The range sent is the position in mValues of the value read back through GetConstantValue,
    // not of the argument. The match is exact.
    if (mIsRange && mSensor->mInterface) {
        const int channel = mSensor->mChannels.isEmpty() ? 0 : FirstChannelIdOf(mSensor);
        mSensor->mInterface->SetCurrentRange(channel, mValues.indexOf(GetConstantValue()));
    }
    mSensor->NotifyConstantMeasurementChanged(this);
}

// Asks the places in a fixed order: the SPI device, the salinity kept in the device, the scaled
// measurement's parameters, and last the macro's own point. Without a sensor or macro the result
// is 0.
double TorvuMeasurement::GetConstantValue()
{
    if (!mSensor || !mMacro)
        return 0.0;
    if (KeepsConstantsOverSpi(mSensor->mSensorID) && HasInterfaceAndChannel(mSensor)) {
        const int channel = FirstChannelIdOf(mSensor);
        unsigned char bytes[4] = {};
        mSensor->mInterface->WriteSpiDataToSensor(channel, 1, &kSpiReadConstant);
        // A failed read leaves the float at 0.
        if (!mSensor->mInterface->ReadSpiDataFromSensor(channel, 4, bytes))
            std::memset(bytes, 0, sizeof bytes);
        const quint32 bits = qFromLittleEndian<quint32>(bytes);
        float narrow;
        std::memcpy(&narrow, &bits, sizeof narrow);
        return double(narrow);
    }
    if (mSensor->mSensorID == ZData::SensorID::TextOxygenProbe && mConstantType == kSalinity
        && HasInterfaceAndChannel(mSensor)) {
        double value = 0.0;
        mSensor->mInterface->ReadConstantValueFromSensor(value);
        return value;
    }
    if (mCalibrationID != 0) {
        TorvuMeasurement* scaled = mSensor->FindMeasurement(mCalibrationID);
        if (!scaled || !scaled->mMacro || scaled->mMacro->mParams[2] == 0.0)
            return 0.0;
        return scaled->mMacro->mParams[3] / scaled->mMacro->mParams[2];
    }
    return mMacro->mPoint.y;
}

// Takes the datasheet's Value only from an element of type Constant; otherwise the macro's current
// value is returned, so the result can be one the user has set.
double TorvuMeasurement::GetDefaultConstantValue()
{
    const QDomElement element = mMacro ? DatasheetElementOf(*this) : QDomElement();
    if (!element.isNull() && element.attribute(QStringLiteral("Type")) == QLatin1String("Constant"))
        return element.attribute(QStringLiteral("Value")).toDouble();
    return mMacro ? mMacro->mPoint.y : 0.0;
}

void TorvuMeasurement::RestoreConstantValue()
{
    if (!mSensor || !mMacro)
        return;
    QDomElement element = DatasheetElementOf(*this);
    mMacro->RestoreConstant(element);
    // The device keeps its own copy, so resetting the macro alone would leave the old constant
    // there.
    if (WritesConstantToDevice(mSensor->mSensorID, mConstantType) && HasInterfaceAndChannel(mSensor))
        mSensor->mInterface->RemoveConstantValueFromSensor();
}

bool TorvuMeasurement::GetConstantValues(QStringList& names, QVector<double>& values, bool& hasCustom) const
{
    names = mValueNames;
    values = mValues;
    hasCustom = mHasCustomValue;
    return !mValues.isEmpty();
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::IsConstantEditable() const
{
    if (!mPhotogateSpacing || !mSensor || mSensor->mChannels.isEmpty())
        return true;
    TrelisDigitalInterface* digital = TorvuHardware::Instance()->GetTrelisDigitalInterface();
    TorvuSensor* adapter = digital ? digital->GetDigitalAdapterForSensor(mSensor->mChannels.first()) : nullptr;
    // The adapter fixes the spacing of its photogates.
    return !adapter || (adapter->GetDatasheetID() != 266 && adapter->GetDatasheetID() != 2055);
}

// Gives -1 both for a measurement that selects no range and for a value that matches no entry of
// mValues exactly. NotifyRangeSettingsChanged drops such an index.
int TorvuMeasurement::GetRangeSettingsIndex()
{
    if (!mIsRange)
        return -1;
    return mValues.indexOf(GetConstantValue());
}

void TorvuMeasurement::NotifyRangeSettingsChanged(TorvuMeasurement* changed, int index, double)
{
    // A negative mRangeMeasurementID means this measurement follows no range. The index must also
    // fall within mDigitCounts, since it picks the precision directly: with counts 1, 2, 3, index
    // 2 sets a precision of 3.
    if (!changed || mRangeMeasurementID < 0 || mRangeMeasurementID != changed->mID || index < 0
        || index >= mDigitCounts.size())
        return;
    mPrecision = mDigitCounts[index];
    if (!MeasurementNumFmtDigitsCountChanged.HasDelegates())
        return;
    Zelka::MeasurementNumFmtDigitsCountChangedEventArgs args(this, mOutputFormatMode, mPrecision);
    MeasurementNumFmtDigitsCountChanged.Raise(*this, args);
}
