// The calibration operations of a measurement: two-point calibrations of a
// simple calibration macro, probes that calibrate themselves, and the stored
// polynomial calibrations with the sensor's instrument-calibration block.
#include "Calibrations/TorvuInstrumentCalibrationBlock.h"
#include "Calibrations/TorvuPolynomialOffsetCalibrationData.h"
#include "Catalogue/DatasheetManager.h"
#include "Enumerations/ZSensorID.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TorvuInterface.h"
#include "Macros/TorvuMacroConversions.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

namespace {

// ID of the measurement whose first four macro parameters travel as the four doubles at the end of
// the calibration block.
const int kCalibrationBlockMeasurement = 4;
const int kInterfacesKeepingUserCalibrations = 1;

// Commands of a probe that calibrates itself: its first point at 0 % or at
// 100 %, its second point at 100 %, and its factory reset.
const unsigned char kProbeFirstPointAtZero = 0x31;
const unsigned char kProbeFirstPointAtFull = 0x30;
const unsigned char kProbeSecondPointAtFull = 0x32;
const int kProbeFactoryReset = 48;

// Checked downcast: the kind is compared before the static_cast, which by itself would accept any
// macro. Null covers both a missing macro and one of another kind, so callers use the result as
// test and pointer at once.
TorvuMacroSimpleCal* SimpleCal(TorvuMeasurementMacro* macro)
{
    if (!macro || macro->GetKind() != TorvuMeasurementMacro::Kind::SimpleCal)
        return nullptr;
    return static_cast<TorvuMacroSimpleCal*>(macro);
}

TorvuMacroSelect* Select(TorvuMeasurementMacro* macro)
{
    if (!macro || macro->GetKind() != TorvuMeasurementMacro::Kind::Select)
        return nullptr;
    return static_cast<TorvuMacroSelect*>(macro);
}

// Answers false without a sensor or an interface, so a true result also guarantees that both
// pointers can be followed.
bool KeepsUserCalibrationsInSensor(const TorvuSensor* sensor)
{
    return sensor && sensor->mInterface
        && DatasheetManager::instance()->IsInterfaceInGroup(int(sensor->mInterface->GetInterfaceType()),
                                                            kInterfacesKeepingUserCalibrations);
}

// The measurement a select macro passes on, when it is another one.
TorvuMeasurement* SelectedInput(const TorvuMeasurement* self)
{
    // Null stands for several cases at once: the macro isn't a select, nothing is selected, or the
    // selected macro belongs to no measurement. Callers need only the one test.
    TorvuMacroSelect* select = Select(self->mMacro);
    TorvuMeasurementMacro* selected = select ? select->GetSelectedInput() : nullptr;
    // A selector that selects itself would never end.
    if (!selected || selected == self->mMacro || !selected->mMeasurement || selected->mMeasurement == self)
        return nullptr;
    return selected->mMeasurement;
}

} // namespace

// The entry point to the stored polynomial calibrations, which hang on the macro and not on the
// measurement. Null means this measurement has none, and the methods that use them test for it
// first.
TorvuPolynomialOffsetCalibrationData* TorvuMeasurement::PolynomialCalibrations() const
{
    return mMacro ? mMacro->mCalibration : nullptr;
}

// A result of 0 or more proves that mSensor and its interface exist. The methods that write to the
// sensor rely on this: they test the channel and then follow both pointers without another check.
int TorvuMeasurement::FirstChannelID() const
{
    if (!mSensor || !mSensor->mInterface || mSensor->mChannels.isEmpty())
        return -1;
    return mSensor->mChannels.first()->GetChannelID();
}

// The meaning of the two IDs depends on the kind. An addition (0) and a choice (3) pass the new ID
// and the previously active one, a deletion (1) and a rename (2) pass the same ID twice, and a
// copy into an instrument slot (5) passes source and slot. Without listeners no arguments are
// built.
void TorvuMeasurement::RaisePolynomialCalibrationChanged(int kind, int firstId, int secondId)
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (!hardware || !hardware->PolynomialCalibrationChanged.HasDelegates())
        return;
    Zelka::PolynomialCalibrationChangedEventArgs args(this, kind, firstId, secondId);
    hardware->PolynomialCalibrationChanged.Raise(*hardware, args);
}

// The order of the tests is the precedence: the special sensor's measurement 3 first, then a
// self-calibrating probe, a constant calibration, stored polynomials, and the simple macro. A
// measurement that fits several cases reports only the first, so moving a test changes the answer.
int TorvuMeasurement::GetSupportedCalibrationFlags() const
{
    if (mSensor && mSensor->mSensorID == ZData::SensorID::SpecialCalibrationSensor && mID == 3)
        return 0x200;
    if (mYsiCalibration)
        return 0x80;
    if (mConstantCalibration)
        return 0x100;
    if (!mMacro)
        return 0;
    if (mMacro->mCalibration)
        return 0x30;
    if (TorvuMacroSimpleCal* simple = SimpleCal(mMacro))
        return simple->UsesFactoryCalibration() ? 8 : 1;
    // A selector has no calibration of its own here and reports that of its input. With a simple
    // macro behind it that uses no factory calibration, the recursion returns 1.
    if (TorvuMeasurement* selected = SelectedInput(this))
        return selected->GetSupportedCalibrationFlags();
    return 0;
}

// Offset and slope together give 1, offset alone 2, slope alone 3, and neither 0. A
// self-calibrating probe always gives 3, and a simple macro on its factory calibration gives 0
// whatever its flags are.
int TorvuMeasurement::GetPreferredCalibrationType() const
{
    if (mYsiCalibration)
        return 3;
    TorvuMacroSimpleCal* simple = SimpleCal(mMacro);
    if (!simple || simple->UsesFactoryCalibration())
        return 0;
    const bool offset = simple->mCalFlags[1];
    const bool slope = simple->mCalFlags[3];
    if (offset)
        return slope ? 1 : 2;
    return slope ? 3 : 0;
}

// The first point lives in macro parameters 0 (raw) and 1 (calibrated). A self-calibrating probe
// has no such parameters here, so it reports the fixed pair 0 and 0. On false the arguments keep
// their values.
bool TorvuMeasurement::GetCalibrationPoint1(double& raw, double& calibrated) const
{
    if (mYsiCalibration) {
        raw = 0.0;
        calibrated = 0.0;
        return true;
    }
    if (!SimpleCal(mMacro))
        return false;
    raw = mMacro->mParams[0];
    calibrated = mMacro->mParams[1];
    return true;
}

bool TorvuMeasurement::GetCalibrationPoint2(double& raw, double& calibrated) const
{
    // The probe's second point is fixed at 100 %, matching the only value SetCalibrationPoint2
    // accepts for it.
    if (mYsiCalibration) {
        raw = 100.0;
        calibrated = 100.0;
        return true;
    }
    if (!SimpleCal(mMacro))
        return false;
    raw = mMacro->mParams[2];
    calibrated = mMacro->mParams[3];
    return true;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::GetStandardCalibrationPoints(double& raw1, double& calibrated1, double& raw2,
                                                    double& calibrated2) const
{
    // Parameters 4 to 7 hold the standard points in the same order as the current ones in 0 to 3.
    // RestoreFactoryDefault copies them down, so nothing else should overwrite them.
    if (mYsiCalibration || !SimpleCal(mMacro))
        return false;
    raw1 = mMacro->mParams[4];
    calibrated1 = mMacro->mParams[5];
    raw2 = mMacro->mParams[6];
    calibrated2 = mMacro->mParams[7];
    return true;
}

// For a probe the raw value is ignored and the point becomes a one-byte command sent at once. For
// a simple macro only the parameters in memory change, and StoreCalibration is needed to bring
// them to the sensor.
bool TorvuMeasurement::SetCalibrationPoint1(double raw, double calibrated)
{
    if (mYsiCalibration) {
        // The comparisons are exact because the probe has commands for just these two points: 99.9
        // is refused and nothing is sent.
        unsigned char command;
        if (calibrated == 0.0)
            command = kProbeFirstPointAtZero;
        else if (calibrated == 100.0)
            command = kProbeFirstPointAtFull;
        else
            return false;
        const int channel = FirstChannelID();
        if (channel < 0)
            return false;
        // The probe answers nothing worth reporting; the command counts as given.
        mSensor->mInterface->WriteSpiDataToSensor(channel, 1, &command);
        return true;
    }
    if (!SimpleCal(mMacro))
        return false;
    mMacro->mParams[0] = raw;
    mMacro->mParams[1] = calibrated;
    return true;
}

bool TorvuMeasurement::SetCalibrationPoint2(double raw, double calibrated)
{
    if (mYsiCalibration) {
        // Unlike the first point, the second has a single command, so even 0 is refused here. The
        // test precedes the channel lookup, so a wrong value fails the same way with or without a
        // sensor.
        if (calibrated != 100.0)
            return false;
        const int channel = FirstChannelID();
        if (channel < 0)
            return false;
        const unsigned char command = kProbeSecondPointAtFull;
        mSensor->mInterface->WriteSpiDataToSensor(channel, 1, &command);
        return true;
    }
    if (!SimpleCal(mMacro))
        return false;
    mMacro->mParams[2] = raw;
    mMacro->mParams[3] = calibrated;
    return true;
}

bool TorvuMeasurement::RestoreFactoryDefault()
{
    if (mYsiCalibration) {
        if (mSensor)
            mSensor->ExecuteODOCmd(kProbeFactoryReset, nullptr, 0, nullptr);
        return false;
    }
    if (!SimpleCal(mMacro))
        return false;
    // Parameter 4 goes to 0, 5 to 1, 6 to 2 and 7 to 3. Standard points of 0, 0, 5, 10 thus become
    // the current ones, while the originals stay in place for the next restore.
    for (int i = 0; i < 4; ++i)
        mMacro->mParams[i] = mMacro->mParams[4 + i];
    // The copy kept in the sensor has to go too, or it would still hold the replaced points. From
    // here the result is that of the removal: on false the parameters in memory are already
    // restored.
    if (KeepsUserCalibrationsInSensor(mSensor))
        return DeleteCalibration();
    return true;
}

// Both ways of storing require a simple calibration macro. The sensor must then either carry the
// calibration block or sit on an interface of the group that keeps user calibrations.
bool TorvuMeasurement::CanStoreCalibration() const
{
    if (!mSensor || !SimpleCal(mMacro))
        return false;
    return mSensor->mSensorID == ZData::SensorID::CalibrationBlockSensor || KeepsUserCalibrationsInSensor(mSensor);
}

bool TorvuMeasurement::StoreCalibration()
{
    // Chooses between two storage forms. A simple macro on an ordinary sensor passes size 0 and no
    // data, while other cases, including any measurement of the block sensor, fall through to the
    // block written by measurement 1.
    if (mSensor && mSensor->mSensorID != ZData::SensorID::CalibrationBlockSensor && SimpleCal(mMacro)) {
        if (!KeepsUserCalibrationsInSensor(mSensor))
            return false;
        const int channel = FirstChannelID();
        // The interface writes the sensor's present user calibration itself.
        return channel >= 0 && mSensor->mInterface->WriteRawUserCalDataToSensor(channel, 0, nullptr);
    }
    // Measurement 1 writes the whole block, including the points of measurement 4, so a store
    // asked of measurement 4 takes its points along.
    TorvuMeasurement* first = mSensor ? mSensor->FindMeasurement(1) : nullptr;
    return first ? first->StoreInstrumentCalibrationsToSensor() : false;
}

// True also when the sensor keeps no user calibrations, since there is then nothing to remove. The
// macro's parameters aren't touched; resetting those is left to RestoreFactoryDefault.
bool TorvuMeasurement::DeleteCalibration()
{
    if (!KeepsUserCalibrationsInSensor(mSensor))
        return true;
    const int channel = FirstChannelID();
    return channel >= 0 && mSensor->mInterface->RemoveUserCalForChannel(channel);
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
int TorvuMeasurement::GetCurrentInstrumentCalibration() const
{
    // The 0 returned without polynomial calibrations is also the ID of the first instrument slot,
    // so it doesn't show by itself that calibrations exist.
    const TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    return calibrations ? calibrations->mActiveID : 0;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::CalibrationCoefficientsDisabled() const
{
    const TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    return calibrations ? calibrations->mUseRawValues : false;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::DisableCalibrationCoefficients()
{
    TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    if (!calibrations)
        return false;
    // Only a switch: the records and the active ID stay as they are, so
    // RestoreCalibrationCoefficients can undo this by clearing the flag.
    calibrations->mUseRawValues = true;
    return true;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::RestoreCalibrationCoefficients()
{
    TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    if (!calibrations)
        return false;
    calibrations->mUseRawValues = false;
    return true;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
int TorvuMeasurement::EnumerateInstrumentCalibrations(QList<int>& ids) const
{
    if (!PolynomialCalibrations())
        return 0;
    // Lists every slot whether or not it holds a record; GetCalibrationName supplies a text for
    // the empty ones. When there are no polynomial calibrations the method has already returned 0
    // and the caller's list is unchanged.
    ids.clear();
    for (int slot = 0; slot < TorvuPolynomialOffsetCalibrationData::kInstrumentSlots; ++slot)
        ids.append(slot);
    return ids.size();
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
int TorvuMeasurement::EnumerateExperimentCalibrations(QList<int>& ids) const
{
    const TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    if (!calibrations)
        return 0;
    ids.clear();
    // Instrument slots and experiment calibrations share one container and are told apart by ID
    // alone: below kInstrumentSlots is a slot, anything from there up belongs to an experiment.
    for (auto it = calibrations->mCalibrations.constBegin(); it != calibrations->mCalibrations.constEnd(); ++it) {
        if (it.key() >= TorvuPolynomialOffsetCalibrationData::kInstrumentSlots)
            ids.append(it.key());
    }
    return ids.size();
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::GetCalibrationName(int id, QString& name) const
{
    const TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    if (!calibrations)
        return false;
    if (const TorvuPolynomialOffsetCalibrationData::CalData* record = calibrations->GetCalData(id)) {
        name = record->mName;
        return true;
    }
    // An instrument slot always has a name, even when empty: slot 2 without a record gets the
    // format text with 2 filled in. An experiment ID without a record gives false.
    if (id >= 0 && id < TorvuPolynomialOffsetCalibrationData::kInstrumentSlots) {
        name = mEmptyCalibrationFormat.arg(id);
        return true;
    }
    return false;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::GetCalibrationCoefficients(int id, QList<double>& coefficients) const
{
    // A measurement without calibrations and an ID without a record end alike, in false with the
    // argument untouched. The unit and creation time getters follow the same pattern.
    const TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    const TorvuPolynomialOffsetCalibrationData::CalData* record = calibrations ? calibrations->GetCalData(id) : nullptr;
    if (!record)
        return false;
    coefficients = record->mCoefficients;
    return true;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::GetCalibrationUnits(int id, ZData::UnitType::Enum& independent,
                                           ZData::UnitType::Enum& dependent) const
{
    const TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    const TorvuPolynomialOffsetCalibrationData::CalData* record = calibrations ? calibrations->GetCalData(id) : nullptr;
    if (!record)
        return false;
    independent = record->mIndependentUnit;
    dependent = record->mDependentUnit;
    return true;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::GetCalibrationCreationTime(int id, QDateTime& time) const
{
    const TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    const TorvuPolynomialOffsetCalibrationData::CalData* record = calibrations ? calibrations->GetCalData(id) : nullptr;
    if (!record)
        return false;
    time = record->mCreationTime;
    return true;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
int TorvuMeasurement::AddExperimentCalibration(const QString& name, const QList<double>& coefficients,
                                               ZData::UnitType::Enum independent, ZData::UnitType::Enum dependent,
                                               const QDateTime& time, bool makeActive, int requestedId)
{
    TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    if (!calibrations)
        return 0;
    TorvuPolynomialOffsetCalibrationData::CalData record;
    record.mName = name;
    record.mCreationTime = time;
    record.mIndependentUnit = independent;
    record.mDependentUnit = dependent;
    record.mCoefficients = coefficients;
    // Must be read before the record is added and activated, because listeners are told which
    // calibration was active until now.
    const int previous = calibrations->mActiveID;
    // From here on the ID returned by AddCalData counts, not requestedId: it is the one activated,
    // announced and handed back.
    const int id = calibrations->AddCalData(record, requestedId);
    if (makeActive)
        calibrations->SetActiveCal(id);
    RaisePolynomialCalibrationChanged(0, id, previous);
    return id;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::ChooseInstrumentCalibration(int id)
{
    TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    if (!calibrations)
        return false;
    // Taken before SetActiveCal changes it, so the event can carry both the chosen and the former
    // ID.
    const int previous = calibrations->mActiveID;
    const bool chosen = calibrations->SetActiveCal(id);
    RaisePolynomialCalibrationChanged(3, id, previous);
    return chosen;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::RenameInstrumentCalibration(int id, const QString& name)
{
    TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    TorvuPolynomialOffsetCalibrationData::CalData* record = calibrations ? calibrations->GetCalData(id) : nullptr;
    if (!record)
        return false;
    // The pointer leads to the stored record itself, so this assignment is the rename. Only memory
    // changes; a slot's new name reaches the sensor when the block is next stored.
    record->mName = name;
    RaisePolynomialCalibrationChanged(2, id, id);
    return true;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::DeleteInstrumentCalibration(int id)
{
    TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    // Instrument slots can't be deleted here, and negative IDs fail the same test. To empty a
    // slot, StoreInstrumentCalibration is called with an experiment ID that has no record.
    if (!calibrations || id < TorvuPolynomialOffsetCalibrationData::kInstrumentSlots)
        return false;
    calibrations->RemoveCalData(id);
    RaisePolynomialCalibrationChanged(1, id, id);
    return true;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
bool TorvuMeasurement::StoreInstrumentCalibration(int sourceId, int slot)
{
    TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    if (!calibrations)
        return false;
    // Slots can't serve as a source. Apart from experiment IDs only -1 is let through, and it
    // fails below without changing anything if no record is found for it.
    const bool sourceAllowed = sourceId >= TorvuPolynomialOffsetCalibrationData::kInstrumentSlots || sourceId == -1;
    // A negative slot is no instrument slot at all.
    const bool slotAllowed = slot >= 0 && slot < TorvuPolynomialOffsetCalibrationData::kInstrumentSlots;
    if (!sourceAllowed || !slotAllowed || !mSensor || !mSensor->mInterface)
        return false;
    if (const TorvuPolynomialOffsetCalibrationData::CalData* record = calibrations->GetCalData(sourceId)) {
        // Copied first because SetCalData changes the container that the pointer leads into, and
        // the record could move or vanish while it is being read.
        const TorvuPolynomialOffsetCalibrationData::CalData copy = *record;
        calibrations->SetCalData(slot, copy);
    } else if (sourceId == -1) {
        return false;
    } else {
        // An experiment ID without a record empties the slot: source 9 with no record and slot 2
        // removes slot 2, and the block is then written with that slot empty.
        calibrations->RemoveCalData(slot);
    }
    RaisePolynomialCalibrationChanged(5, sourceId, slot);
    // The slot in memory has changed and listeners have been told before the sensor is written, so
    // false from here means that only the sensor's copy is out of step.
    return StoreInstrumentCalibrationsToSensor();
}

// Rebuilds the block from the calibrations in memory and writes it in one piece. There is no
// partial update: slots that are empty in memory become empty in the sensor too.
bool TorvuMeasurement::StoreInstrumentCalibrationsToSensor()
{
    TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    if (!calibrations || !mSensor || !mSensor->mInterface)
        return false;
    TorvuInstrumentCalibrationBlock block;
    for (int slot = 0; slot < TorvuPolynomialOffsetCalibrationData::kInstrumentSlots; ++slot) {
        if (const TorvuPolynomialOffsetCalibrationData::CalData* record = calibrations->GetCalData(slot))
            block.mSlots[slot] = *record;
        else
            block.mSlots[slot].reset();
    }
    // Just this sensor has points to add. For others the four doubles keep their initial zeros.
    if (mSensor->mSensorID == ZData::SensorID::CalibrationBlockSensor) {
        TorvuMeasurement* points = mSensor->FindMeasurement(kCalibrationBlockMeasurement);
        if (points && points->mMacro) {
            for (int i = 0; i < 4; ++i)
                block.mCalibrationPoints[i] = points->mMacro->mParams[i];
        }
    }
    const QByteArray bytes = block.Serialize();
    const int channel = FirstChannelID();
    return channel >= 0 && mSensor->mInterface->WriteRawUserCalDataToSensor(channel, bytes.size(), bytes.constData());
}

// False means that the calibrations or the sensor connection are missing or that the read failed.
// True doesn't promise that anything was loaded, as a block that can't be parsed also ends in
// true.
bool TorvuMeasurement::RetrieveInstrumentCalibrationsFromSensor()
{
    TorvuPolynomialOffsetCalibrationData* calibrations = PolynomialCalibrations();
    if (!calibrations || !mSensor || !mSensor->mInterface)
        return false;
    const int channel = FirstChannelID();
    if (channel < 0)
        return false;
    // Sized in advance because the interface fills the buffer through a raw pointer and can't
    // enlarge it.
    QByteArray bytes(TorvuInstrumentCalibrationBlock::kSize, '\0');
    if (!mSensor->mInterface->ReadRawUserCalDataFromSensor(channel, bytes.size(), bytes.data()))
        return false;
    TorvuInstrumentCalibrationBlock block;
    // A block without the magic was never written by us: the calibrations stay.
    if (!block.Parse(bytes))
        return true;
    // Only filled slots are taken over. A slot that is empty in the sensor leaves the record in
    // memory alone, so this merges and doesn't replace.
    for (int slot = 0; slot < TorvuPolynomialOffsetCalibrationData::kInstrumentSlots; ++slot) {
        if (block.mSlots[slot])
            calibrations->SetCalData(slot, *block.mSlots[slot]);
    }
    // Mirror of the step in StoreInstrumentCalibrationsToSensor. The values land in parameters 0
    // to 3, the current points, and leave the standard points in 4 to 7 alone.
    if (mSensor->mSensorID == ZData::SensorID::CalibrationBlockSensor) {
        TorvuMeasurement* points = mSensor->FindMeasurement(kCalibrationBlockMeasurement);
        if (points && points->mMacro) {
            for (int i = 0; i < 4; ++i)
                points->mMacro->mParams[i] = block.mCalibrationPoints[i];
        }
    }
    return true;
}

// Tells only that another measurement is selected. GetSelectedInputCalibration can still return
// null if that measurement offers no calibration.
bool TorvuMeasurement::HasSelectedInputCalibration() const
{
    return SelectedInput(this) != nullptr;
}

Zelka::ICalibration* TorvuMeasurement::GetSelectedInputCalibration() const
{
    TorvuMeasurement* selected = SelectedInput(this);
    return selected ? selected->GetCalibration() : nullptr;
}

// Offered with TorvuMeasurement's interface; only the tests ask for it.
QString TorvuMeasurement::GetSelectedInputRangeString() const
{
    TorvuMacroSelect* select = Select(mMacro);
    if (!select || !mSensor)
        return QString();
    // The range names are the value names of the sensor's first constant, and the selector's index
    // picks among them. No constant, or one without values, gives an empty string.
    const Zelka::MeasurementCollection constants = mSensor->Constants();
    if (constants.isEmpty())
        return QString();
    QStringList names;
    QVector<double> values;
    bool hasCustom = false;
    if (!constants.first()->GetConstantValues(names, values, hasCustom))
        return QString();
    const int index = select->mIndex;
    // The index is checked against the names actually delivered: index 2 with two names gives an
    // empty string instead of an access beyond the list.
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}
