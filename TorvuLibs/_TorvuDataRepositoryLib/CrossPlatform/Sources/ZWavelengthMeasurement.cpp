/*
 * Sets up the wavelength axis: names, units and type in the constructor, a deletion notice in the
 * destructor, and a qualified name that a proxy takes from its master.
 */
#include "Sources/ZWavelengthMeasurement.h"

#include "Resources/ZHWResourceInfo.h"

namespace {

// Nanometres: group 5, index 8 of the unit table.
constexpr int kNanometres = 0x508;
constexpr int kWavelengthGenericType = 91;

} // namespace

ZWavelengthMeasurement::ZWavelengthMeasurement(const ExperimentUID& id, ZWavelengthMeasurement* master,
                                               ZDataBundle* bundle)
    : ZIndependentMeasurementInterfaceOf(id, ZData::IndependentMeasurementType::Wavelength, true, true, master,
                                         bundle)
{
    const ZHWResourceInfo* texts = ZHWResourceInfo::Instance();
    mMeasurementName = texts->GetLocalizedSensorMeasurementName(QStringLiteral("Wavelength"));
    mLongName = mMeasurementName;
    mShortName = texts->GetLocalizedSensorMeasurementName(QStringLiteral("Wavelength"));
    mSymbolName = texts->GetLocalizedMeasurementSymbolName(QStringLiteral("wavelen"));
    mNumberFormatter.SetFixedPrecision(3);
    // Base and default unit are the same; CanSetBaseUnit and CanSetCustomUnit answer false for
    // this axis.
    mBaseUnit = kNanometres;
    mDefaultUnit = kNanometres;
    mDataGroup = ZData::DataParameter::DataGroup::Run;
    mGenericMeasurementType = kWavelengthGenericType;
}

ZWavelengthMeasurement::~ZWavelengthMeasurement()
{
    // Done in this destructor, while the object is still a whole ZWavelengthMeasurement; in a base
    // destructor its overrides would no longer be called.
    _InitialDestructorCleanup();
    TellDeletedOnce();
}

QString ZWavelengthMeasurement::GetQualifiedName(ZData::NamingConventionID::Enum convention,
                                                 ZData::NamingQualifierMask::Enum mask) const
{
    // The master's own mMaster is null, so the forwarding ends there.
    return mMaster ? mMaster->GetQualifiedName(convention, mask) : ZDataSource::GetQualifiedName(convention, mask);
}
