/*
 * Stores polynomial calibrations by id and corrects one measurement with a polynomial of another's
 * reading. Adding, replacing or removing a record leaves the polynomial in use alone: SetActiveCal
 * copies the coefficients and unit scales into plain members, and DoCal reads those copies, so a
 * changed record must be activated again to take effect. Both measurements have to be attached
 * before activation, whether it is called directly or through OpenCals. An mActiveCount of 0 is
 * the shared sign that no correction applies.
 */
#include "Calibrations/TorvuPolynomialOffsetCalibrationData.h"

#include "Catalogue/DatasheetManager.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

#include <algorithm>

TorvuPolynomialOffsetCalibrationData::TorvuPolynomialOffsetCalibrationData(TorvuMeasurementMacro* owner,
                                                                           int inputMeasurementId)
    : mInputMeasurementID(inputMeasurementId), mOwnerMacro(owner)
{
}

int TorvuPolynomialOffsetCalibrationData::AddCalData(const CalData& record, int requestedId)
{
    // A requested id that is already taken is not overwritten; the search below finds another, so
    // the caller must use the returned id.
    if (requestedId >= 0 && !mCalibrations.contains(requestedId)) {
        mCalibrations.insert(requestedId, record);
        return requestedId;
    }
    // mNextID is not moved past the id handed out; the next call skips it because the map then
    // holds it. With 10 and 11 taken, the record gets 12.
    while (mCalibrations.contains(mNextID))
        ++mNextID;
    mCalibrations.insert(mNextID, record);
    return mNextID;
}

bool TorvuPolynomialOffsetCalibrationData::RemoveCalData(int id)
{
    return mCalibrations.remove(id) > 0;
}

void TorvuPolynomialOffsetCalibrationData::SetCalData(int id, const CalData& record)
{
    mCalibrations.insert(id, record);
}

const TorvuPolynomialOffsetCalibrationData::CalData* TorvuPolynomialOffsetCalibrationData::GetCalData(int id) const
{
    // The pointer leads into the map's own entry, so it must not be used after that id is removed
    // or the map is cleared.
    auto it = mCalibrations.constFind(id);
    return it == mCalibrations.constEnd() ? nullptr : &it.value();
}

TorvuPolynomialOffsetCalibrationData::CalData* TorvuPolynomialOffsetCalibrationData::GetCalData(int id)
{
    auto it = mCalibrations.find(id);
    return it == mCalibrations.end() ? nullptr : &it.value();
}

bool TorvuPolynomialOffsetCalibrationData::SetActiveCal(int id)
{
    const CalData* record = GetCalData(id);
    TorvuMeasurement* own = mOwnerMacro ? mOwnerMacro->mMeasurement : nullptr;
    TorvuMeasurement* input = mInputMacro ? mInputMacro->mMeasurement : nullptr;
    // mActiveID keeps its earlier value on this path; the zero count alone makes DoCal pass values
    // through.
    if (!record || !own || !input) {
        mActiveCount = 0;
        return false;
    }
    mActiveID = id;
    // The full count is kept even when it exceeds the array, since DoCal recognises a polynomial
    // that is too long by it. The copy loop below stops at eight.
    mActiveCount = record->mCoefficients.size();
    std::fill(std::begin(mActiveCoefficients), std::end(mActiveCoefficients), 0.0);
    for (int i = 0; i < std::min(mActiveCount, kMaxActiveCoefficients); ++i)
        mActiveCoefficients[i] = record->mCoefficients.at(i);

    DatasheetManager* catalogue = DatasheetManager::instance();
    double inputScale = 1.0;
    double outputScale = 1.0;
    double offset = 0.0;
    if (!catalogue->GetUnitScaleAndOffset(record->mIndependentUnit, input->GetUnitType(), inputScale, offset)
        || !catalogue->GetUnitScaleAndOffset(record->mDependentUnit, own->GetUnitType(), outputScale, offset)) {
        // The new coefficients are already copied at this point, so the count has to go back to 0
        // to keep DoCal from using them with the scales of an earlier calibration.
        mActiveCount = 0;
        return false;
    }
    mInputScale = inputScale;
    mOutputScale = outputScale;
    return true;
}

double TorvuPolynomialOffsetCalibrationData::DoCal(double value, double input) const
{
    // More coefficients than are kept active would apply a cut polynomial: leave the value alone.
    if (mUseRawValues || mActiveCount < 1 || mActiveCount > kMaxActiveCoefficients)
        return value;
    // The scale counts input units per unit of the record, hence the division: with a scale of
    // 100, an input of 250 gives x = 2.5.
    const double x = input / mInputScale;
    double sum = 0.0;
    double power = 1.0;
    for (int i = 0; i < mActiveCount; ++i) {
        sum += mActiveCoefficients[i] * power;
        power *= x;
    }
    // With coefficients 1 and 0.5, both scales 1 and an input of 4, the sum is 1 + 0.5 * 4 = 3, so
    // a value of 10 becomes 7.
    return value - mOutputScale * sum;
}

// Offered with TorvuPolynomialOffsetCalibrationData's interface; only the tests ask for it.
void TorvuPolynomialOffsetCalibrationData::ClearAllCals()
{
    mCalibrations.clear();
    mActiveCount = 0;
}

void TorvuPolynomialOffsetCalibrationData::SaveCals(QDomElement& element) const
{
    QDomDocument document = element.ownerDocument();
    for (auto it = mCalibrations.constBegin(); it != mCalibrations.constEnd(); ++it) {
        if (it.key() < kInstrumentSlots)
            continue;
        const CalData& record = it.value();
        QDomElement child = document.createElement(QStringLiteral("PolynomialCal"));
        child.setAttribute(QStringLiteral("ID"), it.key());
        child.setAttribute(QStringLiteral("Name"), record.mName);
        child.setAttribute(QStringLiteral("DateTime"), record.mCreationTime.toString(Qt::ISODate));
        child.setAttribute(QStringLiteral("DepUnits"), int(record.mDependentUnit));
        child.setAttribute(QStringLiteral("IndUnits"), int(record.mIndependentUnit));
        QStringList coefficients;
        // QString::number writes a decimal point in every locale, so the comma is free to separate
        // the numbers. Twelve significant digits are kept: 1/3 is stored as 0.333333333333.
        for (int i = 0; i < std::min(record.mCoefficients.size(), kMaxActiveCoefficients); ++i)
            coefficients << QString::number(record.mCoefficients.at(i), 'g', 12);
        child.setAttribute(QStringLiteral("Coefficients"), coefficients.join(QLatin1Char(',')));
        element.appendChild(child);
    }
    // The active id is written even when it names an instrument slot, whose record is skipped
    // above; that slot must be in the map again before OpenCals can activate it.
    element.setAttribute(QStringLiteral("ActivePolynomialCalID"), mActiveID);
    DomUtils::WriteBool(element, QStringLiteral("UseRawValues"), mUseRawValues);
}

void TorvuPolynomialOffsetCalibrationData::OpenCals(QDomElement& element)
{
    // The map is not emptied first: a stored id replaces the record with the same id, and other
    // records stay, instrument slots included.
    for (QDomElement child = element.firstChildElement(QStringLiteral("PolynomialCal")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("PolynomialCal"))) {
        CalData record;
        record.mName = child.attribute(QStringLiteral("Name"));
        record.mCreationTime = QDateTime::fromString(child.attribute(QStringLiteral("DateTime")), Qt::ISODate);
        record.mDependentUnit = ZData::UnitType::Enum(child.attribute(QStringLiteral("DepUnits")).toInt());
        record.mIndependentUnit = ZData::UnitType::Enum(child.attribute(QStringLiteral("IndUnits")).toInt());
        const QStringList parts =
            child.attribute(QStringLiteral("Coefficients")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& part : parts)
            record.mCoefficients.append(part.toDouble());
        SetCalData(child.attribute(QStringLiteral("ID")).toInt(), record);
    }
    // Activation waits until the records are in the map, because SetActiveCal looks the id up
    // there and copies from the record it finds.
    if (element.hasAttribute(QStringLiteral("ActivePolynomialCalID")))
        SetActiveCal(element.attribute(QStringLiteral("ActivePolynomialCalID")).toInt());
    // Without the attribute, mUseRawValues keeps its current setting.
    if (element.hasAttribute(QStringLiteral("UseRawValues")))
        DomUtils::ReadBool(element, QStringLiteral("UseRawValues"), mUseRawValues);
}
