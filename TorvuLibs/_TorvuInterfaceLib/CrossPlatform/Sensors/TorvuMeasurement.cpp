/*
 * Builds a measurement from its datasheet element, passes its sampled batches on to listeners and
 * carries its saved state to and from XML. BuildFromDatasheet comes first: it creates the macro,
 * ties the macro's queue to this object and to the shared trigger state, and fills the fields that
 * later methods read. In a run, StartSampling resets the receive state, then OnReceiveData checks
 * each batch against the warning limits, filters it and raises NewData. Open expects an object
 * that is already built, because it restores sign and calibrations into the existing macro.
 */
#include "Sensors/TorvuMeasurement.h"

#include "Calibrations/TorvuPolynomialOffsetCalibrationData.h"
#include "Catalogue/DatasheetManager.h"
#include "Enumerations/ZSensorID.h"
#include "Hardware/TorvuHardware.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Interfaces/TorvuInterface.h"
#include "Locale/ZLocaleSettings.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sensors/TorvuCalibrationData.h"
#include "Sensors/TorvuSensor.h"
#include "Xml/DomUtils.h"

#include <QDomElement>

QString TorvuMeasurement::mDefaultUnitsName;
QString TorvuMeasurement::mEmptyCalibrationFormat;
// One flag for all measurements. StartSampling copies it from the hardware object, so a change
// there during a run has no effect here until a measurement starts again.
bool TorvuMeasurement::sIgnoreIncomingData = false;

namespace {

const ZData::UnitType::Enum kCustomUnit = ZData::UnitType::Custom;
// The type code whose display name comes from mCustomTypeName instead of the localized tables.
const int kCustomGenericType = 1000;

bool Has(const QDomElement& element, const char* name)
{
    return element.hasAttribute(QLatin1String(name));
}

QString Text(const QDomElement& element, const char* name)
{
    return element.attribute(QLatin1String(name));
}

// An absent attribute gives empty text, which toInt turns into 0, just as it does text that is no
// decimal number. Callers that must tell "absent" from 0 ask Has or test the text first.
int Int(const QDomElement& element, const char* name)
{
    return Text(element, name).toInt();
}

// Works on numbers: "1" is true, while the word "true" does not parse, becomes 0 and so reads as
// false.
bool Flag(const QDomElement& element, const char* name)
{
    return Int(element, name) != 0;
}

// A localized name, or the element's own attribute when the tables lack it
// and the sensor element names itself.
QString LocalizedOrOwn(const QString& localized, const QDomElement& element, const char* own)
{
    // A leading '?' counts as a failed lookup, like an empty result. If the parent element has no
    // Name, the localized text is returned even then, '?' included.
    if (localized.isEmpty() || localized.startsWith(QLatin1Char('?'))) {
        const QDomElement parent = element.parentNode().toElement();
        if (!parent.isNull() && !parent.attribute(QStringLiteral("Name")).isEmpty())
            return element.attribute(QLatin1String(own));
    }
    return localized;
}

} // namespace

// The id is taken at once, so the object has an identity before it is built; Open later replaces
// it with the saved one.
TorvuMeasurement::TorvuMeasurement() : mExperimentUID(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID())
{
}

TorvuMeasurement::~TorvuMeasurement()
{
    delete mMacro;
}

// The order of steps matters: names and mOrdinal are read before "%1" is filled in, the macro
// exists before its calibration and parameters are touched, and the full range is read before the
// typical range that falls back on it. The result is true whatever the element holds.
bool TorvuMeasurement::BuildFromDatasheet(QDomElement& element)
{
    ZHWResourceInfo* strings = ZHWResourceInfo::Instance();
    DatasheetManager* catalogue = DatasheetManager::instance();

    mID = Int(element, "ID");
    mName = LocalizedOrOwn(strings->GetLocalizedSensorMeasurementName(Text(element, "NameTag")), element, "Name");
    mShortName = LocalizedOrOwn(strings->GetLocalizedSensorMeasurementName(Text(element, "ShortNameTag")), element,
                                "ShortName");
    // Done before the ordinal is filled in, so a borrowed name still has its "%1" here and gets
    // the same number further down.
    if (mShortName.isEmpty())
        mShortName = mName;
    if (!Text(element, "SymbolTag").isEmpty())
        mSymbol = strings->GetLocalizedMeasurementSymbolName(Text(element, "SymbolTag"));
    mDescription = strings->GetLocalizedDescription(Text(element, "Description"));
    const QString independentUnit = Has(element, "IndUnitType") ? Text(element, "IndUnitType") : QStringLiteral("s");
    mIndependentUnitType = ZData::UnitType::Enum(catalogue->GetUnitTypeFromUnitTag(independentUnit));
    mUnitType = ZData::UnitType::Enum(catalogue->GetUnitTypeFromUnitTag(Text(element, "UnitType")));
    // These three flags keep their current value when the attribute is absent; the plain Flag
    // reads below turn an absent attribute into false.
    if (Has(element, "IsISE"))
        mISE = Flag(element, "IsISE");
    if (Has(element, "IsDefaultMeas"))
        mDefaultMeasurement = Flag(element, "IsDefaultMeas");
    if (Has(element, "IsPreferredMeas"))
        mPreferredMeasurement = Flag(element, "IsPreferredMeas");
    // Either attribute is enough. An internal measurement raises no NewData, and it gets no list
    // of selectable units unless it is also an ISE.
    mInternal = Flag(element, "Internal") || Flag(element, "InternalUnit");
    mVisible = Flag(element, "Visible");
    mConstantHidden = Flag(element, "Hidden");
    mPhotogateSpacing = Flag(element, "IsPhotogateSpacing");
    mStoreValueOnSensor = Flag(element, "StoreValueOnSensor");
    mOffsetZero = Flag(element, "OffsetZero");
    mOrdinal = Int(element, "Ordinal");

    // Building again replaces the macro, so a pointer to the macro taken earlier no longer holds.
    delete mMacro;
    mMacro = TorvuMeasurementMacro::BuildMacroFromDatasheet(element, this);
    // The queue needs both links before data flows: the first says where its batches go, the
    // second is the hardware object's single trigger state.
    mMacro->mQueue.mMeasurement = this;
    mMacro->mQueue.mTriggerState = &TorvuHardware::Instance()->mTriggerState;
    mMacro->mCanChangeSign = Flag(element, "CanChangeSign");
    // SetOffsetZeroValue refuses to write while this object is missing, so a measurement with
    // OffsetZero must end up with one. One that the macro already has is kept.
    if (mOffsetZero && !mMacro->mOffsetZero)
        mMacro->mOffsetZero = new TorvuCalibrationData();

    const QString userCalType = Text(element, "UserCalType");
    mYsiCalibration = userCalType == QLatin1String("Ysi");
    mConstantCalibration = userCalType == QLatin1String("Constant");
    // "Polynomial:<id>": the calibration subtracts a polynomial of measurement <id>.
    const QStringList polynomial = userCalType.split(QLatin1Char(':'));
    // "Polynomial:12" splits into "Polynomial" and "12" and gives a calibration that refers to
    // measurement 12. Text without a colon, or with two, creates nothing, and neither does a macro
    // that already has a calibration.
    if (polynomial.size() == 2 && polynomial[0] == QLatin1String("Polynomial") && !mMacro->mCalibration)
        mMacro->mCalibration = new TorvuPolynomialOffsetCalibrationData(mMacro, polynomial[1].toInt());

    // With ordinal 2, "Channel %1" becomes "Channel 2". The check is there because QString::arg
    // prints a warning when the text has no place marker.
    if (mName.contains(QLatin1String("%1")))
        mName = mName.arg(mOrdinal);
    if (mShortName.contains(QLatin1String("%1")))
        mShortName = mShortName.arg(mOrdinal);
    if (mSymbol.contains(QLatin1String("%1")))
        mSymbol = mSymbol.arg(mOrdinal);

    // An ISE gets its list even while internal, since Open can clear mInternal for it later.
    if (!mInternal || mISE)
        catalogue->GetSelectableUnitTypesFromUnitTag(Text(element, "UnitType"), Text(element, "UnitGroup"),
                                                     mSelectableUnits, mDefaultUnit);
    // Must stay after the call above, which is also handed mDefaultUnit, so that an explicit
    // DefaultUnit has the last word.
    if (Has(element, "DefaultUnit"))
        mDefaultUnit = ZData::UnitType::Enum(catalogue->GetUnitTypeFromUnitTag(Text(element, "DefaultUnit")));

    // One limit is enough to switch the check on; the other side then gets a bound of 1e50 in
    // size, which ordinary readings do not reach. With only a maximum of 50, a value of 60 warns
    // and -1000 does not.
    mLimitCheck = Has(element, "WarningLimitMin") || Has(element, "WarningLimitMax");
    mWarningMinimum = Has(element, "WarningLimitMin") ? Text(element, "WarningLimitMin").toDouble() : -1e+50;
    mWarningMaximum = Has(element, "WarningLimitMax") ? Text(element, "WarningLimitMax").toDouble() : 1e+50;

    // Copies parameters 0 to 3 into 4 to 7, so index 1 also lands in index 5 and a SimpleCal macro
    // starts with two equal sets.
    if (mMacro->GetKind() == TorvuMeasurementMacro::Kind::SimpleCal) {
        for (int i = 0; i < 4; ++i)
            mMacro->mParams[4 + i] = mMacro->mParams[i];
    }

    mMinimum = Text(element, "Minimum").toDouble();
    mMaximum = Text(element, "Maximum").toDouble();
    mTypicalMinimum = Has(element, "TypicalMin") ? Text(element, "TypicalMin").toDouble() : mMinimum;
    mTypicalMaximum = Has(element, "TypicalMax") ? Text(element, "TypicalMax").toDouble() : mMaximum;

    if (!Text(element, "Values").isEmpty())
        ReadConstantValues(Text(element, "Values"));
    const QString digits = Text(element, "RangeSettingsDigitsCounts");
    if (!digits.isEmpty()) {
        const QStringList parts = digits.split(QLatin1Char('|'));
        // "5|1:2:3" sets the range measurement to 5 and the counts to 1, 2 and 3. Without exactly
        // one '|' both fields stay as they are.
        if (parts.size() == 2) {
            mRangeMeasurementID = parts[0].toInt();
            for (const QString& count : parts[1].split(QLatin1Char(':')))
                mDigitCounts.append(count.toInt());
        }
    }
    mHasCustomValue = Flag(element, "HasCustom");
    if (mHasCustomValue && Has(element, "CustomNameTag"))
        mCustomName = strings->GetLocalizedSensorMeasurementName(Text(element, "CustomNameTag"));
    mIsRange = Flag(element, "IsRange");
    mConstantType = ConstantTypeFromText(Text(element, "ConstType"));
    mCalibrationID = Int(element, "CalibrationID");
    // The text is tested first because Int would turn an absent attribute into 0; this way the
    // mode keeps its default of 1 and, below, the precision its 2.
    if (!Text(element, "OutputFormatMode").isEmpty())
        mOutputFormatMode = Int(element, "OutputFormatMode");
    if (!Text(element, "Precision").isEmpty())
        mPrecision = Int(element, "Precision");
    mAccuracy = Text(element, "Accuracy").toDouble();
    if (!Text(element, "MeasType").isEmpty())
        mGenericType =
            ZData::GenericMeasurementType::Enum(catalogue->GetGenericMeasurementTypeFromTag(Text(element, "MeasType")));
    if (!Text(element, "IndMeasType").isEmpty())
        mIndependentGenericType = ZData::GenericMeasurementType::Enum(
            catalogue->GetGenericMeasurementTypeFromTag(Text(element, "IndMeasType")));
    if (Has(element, "PreferredColor")) {
        mHasPreferredColor = true;
        bool ok = false;
        // Base 0 lets the prefix pick the base: "0xFF" and "255" give the same number. Text that
        // does not parse still counts as a preference, but with a default-constructed colour.
        const unsigned int argb = Text(element, "PreferredColor").toUInt(&ok, 0);
        mPreferredColor = ok ? ZColor(argb) : ZColor();
    }
    if (Has(element, "SupportsTrigger")) {
        // Cleared first, so an attribute that is present but unreadable means no trigger support.
        // An absent attribute leaves the field alone.
        mSupportsTrigger = false;
        bool ok = false;
        const unsigned int value = Text(element, "SupportsTrigger").toUInt(&ok, 0);
        if (ok)
            mSupportsTrigger = value != 0;
    }
    return true;
}

QString TorvuMeasurement::GetUniqueChannelIDString() const
{
    return mSensor ? mSensor->GetUniqueChannelIDString(this) : QString();
}

bool TorvuMeasurement::IsUniqueChannelIDStringATitle() const
{
    return mSensor ? mSensor->IsUniqueChannelIDStringATitle(this) : false;
}

// Defined here and not in the header because turning a TorvuSensor pointer into its interface
// needs the full class definition.
Zelka::ISensor* TorvuMeasurement::GetSensor() const
{
    return mSensor;
}

// Offered with TorvuMeasurement's interface; nothing here asks for it yet.
QString TorvuMeasurement::GetMeasurementTypeName() const
{
    if (int(mGenericType) == kCustomGenericType)
        return mCustomTypeName;
    return ZHWResourceInfo::Instance()->GetLocalizedGenericMeasurementName(mGenericType);
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
void TorvuMeasurement::SetName(const QString& name)
{
    if (name == mName)
        return;
    // Set before the event is raised, so a handler that calls GetName already sees the new name.
    mName = name;
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (hardware->MeasurementNameChanged.HasDelegates()) {
        Zelka::MeasurementEventArgs args(this);
        hardware->MeasurementNameChanged.Raise(*hardware, args);
    }
}

// Offered with TorvuMeasurement's interface; nothing here asks for it yet.
bool TorvuMeasurement::GetSelectableUnitTypes(QVector<ZData::UnitType::Enum>& units) const
{
    units = mSelectableUnits;
    return true;
}

// Type 91 is the one that selects wavelength; any other, the default 1 included, counts as time.
ZData::IndependentVariableType::Enum TorvuMeasurement::GetIndependentVariableType() const
{
    return int(mIndependentGenericType) == 91 ? ZData::IndependentVariableType::Wavelength
                                              : ZData::IndependentVariableType::Time;
}

bool TorvuMeasurement::HasRegularTimeInterval() const
{
    return mMacro ? mMacro->HasRegularTimeInterval() : false;
}

// Gives 0 without a macro or a sensor. Otherwise the sample period counts only if the macro calls
// its interval regular, except for measurement 0 of the sensor tested below, whose interval is the
// value of the sensor's first constant.
double TorvuMeasurement::GetRegularTimeInterval() const
{
    if (!mMacro || !mSensor)
        return 0.0;
    if (mSensor->mSensorID == ZData::SensorID::Timer(8) && mID == 0) {
        const Zelka::MeasurementCollection constants = mSensor->Constants();
        if (!constants.isEmpty()) {
            // The cast relies on the sensor's constants being TorvuMeasurement objects.
            return static_cast<TorvuMeasurement*>(constants.first())->GetConstantValue();
        }
    }
    return mMacro->HasRegularTimeInterval() ? mSensor->GetSamplePeriod(true) : 0.0;
}

// A start offset on the sensor or a non-empty smoothing window settles the answer as false before
// the macro is asked; without a macro it is true.
bool TorvuMeasurement::IsFirstValueOnInterval() const
{
    if (mSensor && mSensor->mStartTimeOffset != 0.0)
        return false;
    if (!mMacro)
        return true;
    if (!mMacro->mSmoothingWindow.isEmpty())
        return false;
    return mMacro->IsFirstValueOnInterval();
}

// One hundredth of the sample period: 0.1 gives 0.001.
double TorvuMeasurement::GetIndependentVariableDefaultAccuracy() const
{
    return mSensor ? mSensor->GetSamplePeriod(true) / 100.0 : 0.0;
}

Zelka::ICalibration* TorvuMeasurement::GetCalibration() const
{
    // The measurement is its own calibration. The cast is needed because the getter is const while
    // its callers get a pointer they can change the object through.
    return const_cast<TorvuMeasurement*>(this);
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
Zelka::ICalibrationInfo* TorvuMeasurement::GetCalibrationInfo() const
{
    return const_cast<TorvuMeasurement*>(this);
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::SetSmoothing(int n)
{
    if (!mMacro)
        return false;
    mMacro->SetSmoothing(n);
    return true;
}

double TorvuMeasurement::GetOffsetZeroValue() const
{
    return mOffsetZero && mMacro ? mMacro->mZero : 0.0;
}

// The value is dropped silently unless the datasheet set OffsetZero and the macro has its offset
// object.
void TorvuMeasurement::SetOffsetZeroValue(double value)
{
    if (mOffsetZero && mMacro && mMacro->mOffsetZero)
        mMacro->mZero = value;
}

int TorvuMeasurement::GetTrelisMeasType() const
{
    return mMacro ? mMacro->mTrelisMeasType : -1;
}

// During sampling the answer is the y of the macro's current point; the sensor itself is asked for
// a reading only when the hardware is idle.
double TorvuMeasurement::ReadOneValue()
{
    if (TorvuHardware::Instance()->IsSampling())
        return mMacro ? mMacro->mPoint.y : 0.0;
    return mSensor ? mSensor->ReadOneValue(this) : 0.0;
}

TorvuMeasurement* TorvuMeasurement::GetInputMeasurement() const
{
    if (!mMacro || mMacro->mInputs.isEmpty() || !mMacro->mInputs.first())
        return nullptr;
    return mMacro->mInputs.first()->mMeasurement;
}

bool TorvuMeasurement::GetSupportsHardwareTrigger(bool* out) const
{
    // Cleared before the early returns, so the caller gets a defined value even when the interface
    // is not reached.
    if (out)
        *out = false;
    if (!mSupportsTrigger || !mSensor || !mSensor->mInterface)
        return false;
    return mSensor->mInterface->SupportsHardwareTrigger(this, out);
}

// The text is stored for type 1000 only. With another type it is ignored, and an earlier custom
// name stays in its field.
void TorvuMeasurement::SetGenericMeasurementType(ZData::GenericMeasurementType::Enum type, const QString& customType)
{
    mGenericType = type;
    if (int(type) == kCustomGenericType)
        mCustomTypeName = customType;
}

void TorvuMeasurement::SetCalibrationUnitType(ZData::UnitType::Enum unit)
{
    mUnitType = unit;
    mDefaultUnit = unit;
}

void TorvuMeasurement::SetCustomCalibrationUnit(const QString& unit)
{
    mUnitType = kCustomUnit;
    mDefaultUnit = kCustomUnit;
    mCustomUnitName = unit;
}

QString TorvuMeasurement::GetMeasurementUnitName(bool ofInput) const
{
    const TorvuMeasurement* asked = ofInput ? GetInputMeasurement() : this;
    if (!asked)
        return mDefaultUnitsName;
    if (asked->mUnitType == ZData::UnitType::None)
        return mDefaultUnitsName;
    if (asked->mUnitType == kCustomUnit)
        return mCustomUnitName;
    return ZHWResourceInfo::Instance()->GetLocalizedUnitName(asked->mUnitType);
}

bool TorvuMeasurement::StartSampling()
{
    sIgnoreIncomingData = TorvuHardware::Instance()->mIgnoreIncomingData;
    // Cleared at each start, so the flag tells whether points got through since then and not in an
    // earlier run.
    mHasReceivedData = false;
    return true;
}

void TorvuMeasurement::OnReceiveData(ZPointEx<double>* points, int count)
{
    // The limit check comes before the filters below, so a disabled or internal measurement still
    // warns. The break keeps it to one warning per batch, and a value equal to a limit passes:
    // with a maximum of 50, 50 is fine and 50.1 warns.
    if (mLimitCheck && mSensor && count > 0) {
        for (int i = 0; i < count; ++i) {
            if (points[i].y > mWarningMaximum || points[i].y < mWarningMinimum) {
                mSensor->SendLimitWarning();
                break;
            }
        }
    }
    // A batch stopped here leaves no trace: no event is raised and mHasReceivedData stays as it
    // was.
    if (mInternal || !mValid || mDisabled || sIgnoreIncomingData)
        return;
    if (count > 0)
        mHasReceivedData = true;
    if (NewData.HasDelegates()) {
        // An empty batch still raises the event, with count 0. A negative count is turned into 0
        // first, because the cast to unsigned would make it huge.
        Zelka::ZNewDataEventArgs args(points, count > 0 ? unsigned(count) : 0u, this);
        NewData.Raise(*this, args);
    }
}

// Callers change the fields first and pass in the old values; the new ones are read from the
// members here.
void TorvuMeasurement::RaiseColorChanged(bool oldHasColor, ZColor oldColor)
{
    if (!MeasurementPreferredColorChanged.HasDelegates())
        return;
    Zelka::MeasurementPreferredColorChangedEventArgs args(this, oldHasColor, mHasPreferredColor, oldColor,
                                                          mPreferredColor);
    MeasurementPreferredColorChanged.Raise(*this, args);
}

void TorvuMeasurement::SetHasColorPreference(bool hasColor)
{
    const bool oldHas = mHasPreferredColor;
    mHasPreferredColor = hasColor;
    RaiseColorChanged(oldHas, mPreferredColor);
}

void TorvuMeasurement::SetPreferredColor(ZColor color)
{
    const ZColor oldColor = mPreferredColor;
    mPreferredColor = color;
    RaiseColorChanged(mHasPreferredColor, oldColor);
}

// Offered with TorvuMeasurement's interface; nothing here asks for it yet.
void TorvuMeasurement::SetPreferredColorPreference(bool hasColor, ZColor color)
{
    // Both old values are saved and both fields set before the single event, so a listener does
    // not see a half-changed pair.
    const bool oldHas = mHasPreferredColor;
    const ZColor oldColor = mPreferredColor;
    mHasPreferredColor = hasColor;
    mPreferredColor = color;
    RaiseColorChanged(oldHas, oldColor);
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
void TorvuMeasurement::SetHasRegularTimeInterval(bool regular)
{
    if (mMacro)
        mMacro->SetHasRegularTimeInterval(regular);
}

bool TorvuMeasurement::Save(QDomElement& element)
{
    element.setAttribute(QStringLiteral("ID"), mID);
    element.setAttribute(QStringLiteral("Name"), mName);
    element.setAttribute(QStringLiteral("EUID"), mExperimentUID.toString());
    // Bit 0 means "not internal" and bit 1 means "enabled": a disabled measurement that is not
    // internal saves 1, an enabled one 3.
    if (mISE)
        element.setAttribute(QStringLiteral("ConfiguredISEState"), (mInternal ? 0 : 1) + (mDisabled ? 0 : 2));
    if (!mStoreValueOnSensor && mMacro && mMacro->GetKind() == TorvuMeasurementMacro::Kind::Constant)
        element.setAttribute(QStringLiteral("Value"), GetConstantValue());
    // Written only when set, so a file without the attribute makes Open leave the macro's sign
    // setting alone.
    if (mMacro && mMacro->mCanChangeSign && mMacro->mChangeSign)
        DomUtils::WriteBool(element, QStringLiteral("ChangeSign"), true);
    if (mMacro && mMacro->mCalibration)
        mMacro->mCalibration->SaveCals(element);
    return true;
}

bool TorvuMeasurement::Open(QDomElement& element)
{
    // The saved id replaces the constructor's, so the measurement keeps its identity across saving
    // and loading.
    mExperimentUID = ExperimentUID(QUuid(element.attribute(QStringLiteral("EUID"))));
    // Unless the locale settings ask for saved names, the name built from the datasheet stays.
    if (ZLocaleSettings::sLocaleSettingsInstance.ReadSavedSensorMeasurementNamesFromFile())
        mName = element.attribute(QStringLiteral("Name"));
    if (mISE && element.hasAttribute(QStringLiteral("ConfiguredISEState"))) {
        // The reverse of the sum in Save: state 2 has bit 0 clear and bit 1 set, so the
        // measurement becomes internal but enabled.
        const int state = element.attribute(QStringLiteral("ConfiguredISEState")).toInt();
        mInternal = (state & 1) == 0;
        SetDisabled((state & 2) == 0);
    }
    if (!mStoreValueOnSensor && mMacro && mMacro->GetKind() == TorvuMeasurementMacro::Kind::Constant
        && element.hasAttribute(QStringLiteral("Value")))
        SetConstantValue(element.attribute(QStringLiteral("Value")).toDouble());
    if (element.hasAttribute(QStringLiteral("ChangeSign"))) {
        bool changeSign = false;
        DomUtils::ReadBool(element, QStringLiteral("ChangeSign"), changeSign);
        if (mMacro && mMacro->mCanChangeSign)
            mMacro->mChangeSign = changeSign;
    }
    // Without a PolynomialCal child OpenCals is not called, and the calibrations already in the
    // macro stay.
    if (mMacro && mMacro->mCalibration && !element.firstChildElement(QStringLiteral("PolynomialCal")).isNull())
        mMacro->mCalibration->OpenCals(element);
    return true;
}
