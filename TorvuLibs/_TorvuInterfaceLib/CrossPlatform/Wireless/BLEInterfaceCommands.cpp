// Wireless interface: commands of the devices that do more than measure (control and code nodes, light sources,
// the cart's vector display and launcher, melt-temperature and Geiger devices, the CO2 probe) and the magnetic
// declination of the weather device.
#include "Wireless/BLEInterface.h"

#include "Enumerations/ZSensorID.h"
#include "Formatting/ZDateTime.h"
#include "Hardware/TorvuHardware.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "MagneticModel/IMagneticModel.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "System/ZModuleInstance.h"
#include "System/ZSystemUtility.h"
#include "TorvuBLE/TorvuBLEDriver.h"

#include <QDate>
#include <QDebug>
#include "Threads/ZMutex.h"

#include <algorithm>
#include <cmath>
#include <exception>

using ZData::InterfaceType;

namespace {

TorvuHardware* Hw()
{
    return TorvuHardware::Instance();
}

const int kLauncherAccessory = 2;
const int kVectorDisplayAccessory = 3;

// The readings and constants of sensors that the commands use.
const int kDeclinationConstant = 2;
const int kLatitudeMeasurement = 5;
const int kLongitudeMeasurement = 6;
const int kAltitudeMeasurement = 7;

// Degrees per unit of SetActunaStepper: degrees, radians, revolutions per minute (as degrees per second), revolutions.
const double kStepperUnitFactors[] = {1.0, 57.2958, 6.0, 360.0};
// Index into the unit factors above; StepperDistance treats this unit differently from the others.
const int kRpmUnit = 2;
// Motor steps per 360 degrees and the limits the controller takes.
const double kStepsPerTurn = 960.0;
const double kMaxStepperSpeed = 19200.0;
const double kMinStepperSpeed = 960.0;
const double kMaxStepperAcceleration = 48000.0;
const double kMaxStepperDistance = 16000000.0;

// Programs start here. UploadActunaCode erases whole pages from this address on and then writes
// the blocks one after another.
const quint32 kScriptFlashAddress = 0x22000;
const int kFlashPageSize = 4096;
const int kScriptFlashArea = 1;
const int kUploadBlockSize = 256;
const int kToneMs = 200;

const double kVectrolScale = 5.5;

// Turns a speed into the controller's number, ten times the motor steps per second: 360 degrees
// per second gives 9600. At 10 degrees per second the result would be 266, so it is raised to 960.
// The sign is kept, and 0 stays 0 so that a stop remains a stop.
int StepperSpeed(double value, double factor)
{
    double speed = std::clamp(value * factor * 10 * kStepsPerTurn / 360, -kMaxStepperSpeed, kMaxStepperSpeed);
    // The controller cannot run slower than this; any motion at all runs at least that fast.
    if (speed != 0 && std::fabs(speed) < kMinStepperSpeed)
        speed = std::copysign(kMinStepperSpeed, speed);
    return int(speed);
}

// The first clamp reaches past the controller's limit of 48000 on purpose, so that too large a
// value can still be told apart: 9000 degrees per second squared gives 24000, while 20000 gives
// 53333 and becomes 0. Negative values become 0 as well.
int StepperAcceleration(double value, double factor)
{
    double acceleration = std::clamp(value * factor * kStepsPerTurn / 360, 0.0, 65535.0);
    // Beyond what the controller takes: no ramp at all.
    if (acceleration > kMaxStepperAcceleration)
        acceleration = 0;
    return int(acceleration);
}

// With revolutions per minute the factor 6 stands for degrees per second, so the distance is
// multiplied by 60 to count in revolutions: 2 * 6 * 960 / 360 * 60 = 1920 steps, two turns. The
// result is never negative; only the speed carries a sign.
int StepperDistance(double value, double factor, int unit)
{
    double distance = value * factor * kStepsPerTurn / 360;
    if (unit == kRpmUnit)
        distance *= 60;
    return int(std::clamp(distance, 0.0, kMaxStepperDistance));
}

// Used before values are clamped and converted to int, because std::clamp lets NaN through and
// converting NaN to int is undefined.
bool AllFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

// ---------------------------------------------------------------------------
// Probes and LED matrices

bool BLEInterface::CO2ProbeCalZero()
{
    return mBLEDriver && mBLEDriver->CO2ProbeCalZero();
}

bool BLEInterface::SetPrognaLED(int x, int y, int value)
{
    if (!mBLEDriver || x < 0 || x > 4 || y < 0 || y > 4)
        return false;
    // The matrix is numbered row by row, five to a row: x 3, y 2 is LED 13.
    return mBLEDriver->PrognaSetLED(x + 5 * y, value);
}

bool BLEInterface::SetPrognaLEDs(int mask, int brightness)
{
    if (!mBLEDriver)
        return false;
    const int type = int(mInterfaceType);
    if (type == InterfaceType::WirelessLightSource) {
        // The light source takes the matrix as its pattern parameter; it has no brightness of its own here.
        const quint32 bits = quint32(mask);
        // Bits 0 to 23 of the mask follow the three fixed bytes, lowest byte first, so mask
        // 0x010203 ends the block with 03 02 01.
        const unsigned char block[6] = {0xFF, 0xFF, 0xFF, quint8(bits), quint8(bits >> 8), quint8(bits >> 16)};
        return mBLEDriver->LightSourceSetParam(13, block, 6);
    }
    if (type == InterfaceType::WirelessProgna)
        return mBLEDriver->PrognaSetLEDs(mask, brightness);
    return false;
}

// ---------------------------------------------------------------------------
// Control node: servos, steppers, signals

bool BLEInterface::StopActunaAccessories()
{
    return mBLEDriver && mBLEDriver->ActunaStopAccessories();
}

// The port chooses both the servo and the way value is read: even ports address the first servo of
// the pair and odd ports the second, with 0 and 1 positional, 2 and 3 continuous. Non-finite
// values are refused before the clamps.
bool BLEInterface::SetActunaServo(int port, double value)
{
    if (!mBLEDriver || !std::isfinite(value))
        return false;
    // Ports 4 and 5 keep these zeros: they send pulse 0 and period 0 to their servo and ignore
    // value.
    int pulse = 0;
    int period = 0;
    // 150 is the middle: 90 degrees gives 60 and -90 gives 240. For the continuous servos below,
    // the same middle means standstill, 100 percent gives 130 and -100 gives 170.
    if (port == 0 || port == 1) {
        // Positional servos: degrees either side of the middle.
        pulse = int(150 - std::clamp(value, -90.0, 90.0));
        period = 2000;
    } else if (port == 2 || port == 3) {
        // Continuous servos: percent of full speed either way.
        pulse = int(std::clamp(value, -100.0, 100.0) * -0.2 + 150);
        period = 2000;
    } else if (port != 4 && port != 5) {
        return false;
    }
    // The pair shares one command; only the addressed servo of it changes.
    const bool even = port % 2 == 0;
    // Both halves get the same numbers, but the flag is true only for the half that the port's
    // parity selects.
    return mBLEDriver->ActunaSetServoPWM(even, pulse, period, !even, pulse, period);
}

// Converts both motors' settings to controller numbers and sends them in one command, so the
// caller always gives the state of both. The unit is an index into the factor table and has to be
// 0 to 3.
bool BLEInterface::SetActunaStepper(bool enable1, double speed1, double acceleration1, double distance1,
                                    bool enable2, double speed2, double acceleration2, double distance2, int unit)
{
    if (!mBLEDriver || unit < 0 || unit > 3)
        return false;
    if (!AllFinite({speed1, acceleration1, distance1, speed2, acceleration2, distance2}))
        return false;
    // One factor for each motor, since a geared stepper can sit on one channel and a plain one on
    // the other. With gearing, 10 degrees per second becomes 60 at the motor, and the speed and
    // acceleration limits apply to that motor value.
    double factor1 = kStepperUnitFactors[unit];
    double factor2 = kStepperUnitFactors[unit];
    // The geared stepper turns six times slower than its motor.
    if (TorvuSensor* first = ChannelSensor(0); first && first->GetSensorID() == ZData::SensorID::ActunaGearedStepper)
        factor1 *= 6;
    if (TorvuSensor* second = ChannelSensor(1); second && second->GetSensorID() == ZData::SensorID::ActunaGearedStepper)
        factor2 *= 6;
    return mBLEDriver->ActunaSetStepper(enable1, StepperSpeed(speed1, factor1),
                                        StepperAcceleration(acceleration1, factor1),
                                        StepperDistance(distance1, factor1, unit), enable2,
                                        StepperSpeed(speed2, factor2), StepperAcceleration(acceleration2, factor2),
                                        StepperDistance(distance2, factor2, unit));
}

bool BLEInterface::SetActunaSignals(int first, int second, unsigned char* levels)
{
    return mBLEDriver && mBLEDriver->ActunaSetSignals(first, second, levels);
}

bool BLEInterface::GetActunaStepperInfo(int& first, int& second, int& third, int& fourth)
{
    return mBLEDriver && mBLEDriver->ActunaGetStepperInfo(first, second, third, fourth);
}

// ---------------------------------------------------------------------------
// Control node: device-script programs

bool BLEInterface::UploadActunaCode(const void* program, int size)
{
    // A null program is accepted with size 0, which is how an empty program is uploaded.
    if (!mBLEDriver || (size > 0 && !program))
        return false;
    const auto* bytes = static_cast<const unsigned char*>(program);
    // An empty program skips the flash altogether: nothing is erased or written, and only the
    // tones and the status report follow.
    if (size > 0) {
        // Rounds up to whole pages, so 4096 bytes need one page and 4097 need two.
        const int pages = (size + kFlashPageSize - 1) / kFlashPageSize;
        // All the pages are erased before the first block is written, because flash has to be
        // erased before it can take new data. A failure from here on can leave the earlier program
        // partly erased.
        for (int page = 0; page < pages; ++page) {
            const quint32 address = kScriptFlashAddress + quint32(page * kFlashPageSize);
            if (!mBLEDriver->EraseFlash(address, kFlashPageSize, 0)) {
                qDebug("UploadActunaCode: Erase failed at addr 0x%08x", address);
                ReportActunaTorvucodeStatus(Zelka::TorvucodeStatus::UploadFailed);
                return false;
            }
        }
        // A program of 600 bytes goes out as blocks of 256, 256 and 88.
        const int block = std::min(size, kUploadBlockSize);
        quint32 address = kScriptFlashAddress;
        for (int offset = 0; offset < size; offset += block) {
            // The last block carries only what is left of the program.
            const int n = std::min(block, size - offset);
            // Each block passes through the burst RAM: it is sent there first, then copied to
            // flash at address. The next block overwrites it, so the copy has to be done before
            // the loop goes on.
            if (!mBLEDriver->DoBurstWriteTransfer(bytes + offset, n)) {
                qDebug("UploadActunaCode: Failed to send burst of %d bytes of data to RAM", n);
                ReportActunaTorvucodeStatus(Zelka::TorvucodeStatus::UploadFailed);
                return false;
            }
            if (!mBLEDriver->XferBurstRam(false, kScriptFlashArea, address, n, nullptr)) {
                qDebug("UploadActunaCode: Failed to copy burst of %d bytes of data to flash addr 0x%06d", n,
                       int(address));
                ReportActunaTorvucodeStatus(Zelka::TorvucodeStatus::UploadFailed);
                return false;
            }
            address += quint32(n);
        }
    }
    // A rising pair of tones for a program, a falling pair for an empty one.
    const bool hasProgram = size >= 2;
    // Fewer than 2 bytes count as an empty program, for the tones as well as for the status
    // reported. The two pauses hold the calling thread for about 400 ms, and frequency 0 at the
    // end silences the device.
    mBLEDriver->ActunaSetSoundFrequency(hasProgram ? 500 : 1000);
    ZSystemUtility::SleepMilliseconds(kToneMs);
    mBLEDriver->ActunaSetSoundFrequency(hasProgram ? 1000 : 500);
    ZSystemUtility::SleepMilliseconds(kToneMs);
    mBLEDriver->ActunaSetSoundFrequency(0);
    ReportActunaTorvucodeStatus(hasProgram ? Zelka::TorvucodeStatus::UploadSucceeded
                                         : Zelka::TorvucodeStatus::EmptyProgramUploaded);
    return true;
}

bool BLEInterface::ExecuteActunaCode(bool run, bool flag)
{
    if (!mBLEDriver)
        return false;
    const bool sent = mBLEDriver->ActunaExecuteTorvucode(run, flag);
    // The status reported follows the request; whether the command went out is told only by the
    // return value.
    ReportActunaTorvucodeStatus(run ? Zelka::TorvucodeStatus::ProgramStarted : Zelka::TorvucodeStatus::ProgramStopped);
    return sent;
}

bool BLEInterface::GetActunaCodeStatus(bool& running, int& position, bool& uploaded)
{
    if (!mBLEDriver) {
        // Without a driver the position is -1 and the two flags are left as the caller set them.
        position = -1;
        return false;
    }
    return mBLEDriver->ActunaGetTorvucodeStatus(running, position, uploaded);
}

// Raises the event on the calling thread and returns false when nobody listens, so the result says
// whether the event was raised and not how it was handled.
bool BLEInterface::ReportActunaTorvucodeStatus(Zelka::TorvucodeStatus::Enum status)
{
    TorvuHardware* hardware = Hw();
    if (!hardware || !hardware->TorvucodeStatusChanged.HasDelegates())
        return false;
    Zelka::TorvucodeStatusChangedEventArgs args(this, status);
    hardware->TorvucodeStatusChanged.Raise(*hardware, args);
    return true;
}

void BLEInterface::CheckForTorvucodeEvent()
{
    // Takes the pending status and clears it in one step, so an event that arrives in between is
    // kept for the next call. 0 stands for nothing pending.
    const int pending = mPendingTorvucodeStatus.exchange(0);
    if (pending != 0)
        ReportActunaTorvucodeStatus(Zelka::TorvucodeStatus::Enum(pending));
}

// Only notes the event; the listeners are called later from CheckForTorvucodeEvent. There is one
// slot, so a second event before that check replaces the first, and events other than 3 and 4 are
// just logged.
void BLEInterface::OnTorvucodeEvent(int evt, int code)
{
    qDebug("OnTorvucodeEvent: evt=%d code=%d", evt, code);
    if (evt == 3)
        mPendingTorvucodeStatus = Zelka::TorvucodeStatus::ScriptEvent3;
    else if (evt == 4)
        mPendingTorvucodeStatus = Zelka::TorvucodeStatus::ScriptEvent4;
}

// ---------------------------------------------------------------------------
// The cart's vector display and launcher

bool BLEInterface::SetVectrolMode(Zelka::VectrolMode::Enum mode, double range)
{
    if (mInterfaceType != InterfaceType::WirelessRoverly || !mBLEDriver || mDetectedAccessory != kVectorDisplayAccessory
        || mChannels.size() < 4 || !ChannelSensor(0) || !ChannelSensor(1))
        return false;
    int shown = int(mode);
    // Mode 0 repeats the last mode and range that were accepted, and the range passed in is
    // ignored.
    if (shown == 0) {
        shown = mVectrolMode;
        range = mVectrolRange;
    }
    TorvuMeasurement* m = nullptr;
    TorvuMeasurement* z = nullptr;
    if (shown == 1) {
        // The scale comes from measurement 1, the zero from the macro of measurement 4. If
        // measurement 1 is missing, the plain scale below is used.
        m = ChannelSensor(0)->FindMeasurement(1);
        z = ChannelSensor(0)->FindMeasurement(4);
        // Force is shown from its zero; without the zero's measurement there is nothing to show it from.
        if (!z)
            return false;
    } else if (shown == 2) {
        // Here one measurement supplies both the calibration and the zero.
        m = z = ChannelSensor(1)->FindMeasurement(3);
    }
    double slope = kVectrolScale;
    double offset = 0;
    if (m) {
        if (!m->mMacro || !z->mMacro)
            return false;
        // The calibration's two points (p0, p1) and (p2, p3), in display units.
        const double* p = m->mMacro->mParams;
        // The line through both points, less the zero, times the display scale. Points (1, 10) and
        // (3, 30) give slope 10 and intercept 0; with a zero of 2 the offset becomes -11 and the
        // slope 55. A range of 11 then sends slope 5 and offset -1.
        slope = (p[3] - p[1]) / (p[2] - p[0]);
        offset = ((p[3] + p[1] - (p[2] + p[0]) * slope) / 2 - z->mMacro->mZero) * kVectrolScale;
        slope *= kVectrolScale;
    } else if (shown == 3 || shown == 4) {
        slope = kVectrolScale * 1e-6;
    }
    // A zero range or a calibration without two distinct points would send no usable scale.
    if (!AllFinite({slope / range, offset / range}))
        return false;
    // Remembered only after the scale has proved finite, so a later call with mode 0 never repeats
    // a refused range.
    if (int(mode) != 0) {
        mVectrolMode = shown;
        mVectrolRange = range;
    }
    // The driver's modes start one lower than the ones used here, hence the subtraction.
    return mBLEDriver->ConfigVectrol(shown - 1, slope / range, offset / range);
}

bool BLEInterface::FireLobrex()
{
    // The command goes out only while the launcher is the accessory detected.
    if (!mBLEDriver || mDetectedAccessory != kLauncherAccessory)
        return false;
    quint8 frame[2] = {0xB1, 0x00};
    return mBLEDriver->XferAccessoryCmd(frame, 2);
}

bool BLEInterface::SetLobrexMode(Zelka::BallisticLauncherTriggerType::Enum mode, double value)
{
    // Nothing is sent to the device here; the mode and its value are just kept.
    mLobrexMode = int(mode);
    mLobrexValue = value;
    return true;
}

// ---------------------------------------------------------------------------
// Melt-temperature profile

bool BLEInterface::SetMeltTempProfile(const QString& text)
{
    if (mInterfaceType != InterfaceType::WirelessMeltTemperature || !mBLEDriver)
        return false;
    // The profile is made on first use and kept for later texts. It is built before the lock is
    // taken, so the lock covers only the change of the pointer, which OnMeltTempEvent reads under
    // the same lock.
    if (!mMeltTempProfile) {
        auto profile = std::make_unique<MeltTempProfile>();
        ZMutexLocker lock(&mReportLock);
        mMeltTempProfile = std::move(profile);
    }
    mMeltTempProfile->SetCommands(text);
    return true;
}

bool BLEInterface::ResumeMeltTempProfile()
{
    // Having no profile to resume is not an error.
    if (mMeltTempProfile)
        mMeltTempProfile->Resume();
    return true;
}

void BLEInterface::OnMeltTempEvent(int evt)
{
    qDebug("OnMeltTempEvent: evt=%d", evt);
    ZMutexLocker lock(&mReportLock);
    if (mMeltTempProfile)
        mMeltTempProfile->SetDeviceEvent(evt);
}

// Meant to be called repeatedly: each call gives the profile the current tick count and carries
// out at most one step.
void BLEInterface::CheckMeltTempProfile()
{
    if (!mBLEDriver || !mMeltTempProfile || mInterfaceType != InterfaceType::WirelessMeltTemperature)
        return;
    MeltTempProfile::Step step;
    if (!mMeltTempProfile->Advance(ZSystemUtility::GetTickCountMilliseconds(), step))
        return;
    // An unknown step is used up without a command to the device or an event to the listeners.
    if (step.mKind == MeltTempProfile::Step::Unknown)
        return;
    // Only the two ramp kinds reach the device; every known step, ramps included, is also
    // announced to the listeners. The temperature is passed in hundredths, 15025 for 150.25.
    if (step.mKind == MeltTempProfile::Step::Ramp || step.mKind == MeltTempProfile::Step::RampRateOne)
        mBLEDriver->MeltTempSetRamp(step.mRampRate, step.mRampTemperatureTimes100);
    TorvuHardware* hardware = Hw();
    if (!hardware)
        return;
    Zelka::MeltTempCommandEventArgs args(this, step.mKind, step.mIntValue, step.mDoubleValue);
    hardware->MeltTempCommandInvoked.Raise(*hardware, args);
}

// ---------------------------------------------------------------------------
// Geiger-Mueller counter

bool BLEInterface::SetGMCounterProfile(bool, double voltage1, double voltage2)
{
    if (mInterfaceType != InterfaceType::WirelessGeigerCounter)
        return false;
    // A value that is not finite becomes 0, since converting it to int would be undefined;
    // fractions are cut, 500.9 to 500. Both voltages are kept even when there is no driver to send
    // them to.
    mGMVoltage1 = std::isfinite(voltage1) ? int(voltage1) : 0;
    mGMVoltage2 = std::isfinite(voltage2) ? int(voltage2) : 0;
    if (mBLEDriver)
        mBLEDriver->GMSetVoltage(mGMVoltage1, mGMVoltage2);
    return false;
}

bool BLEInterface::SetGMCounterBeeperEnabled(bool enabled)
{
    return mInterfaceType == InterfaceType::WirelessGeigerCounter && mBLEDriver && mBLEDriver->GMEnableBeeper(enabled);
}

// Offered with BLEInterface's interface; only the tests ask for it.
bool BLEInterface::GetGMCounterBeeperEnabled(bool& enabled)
{
    if (mInterfaceType != InterfaceType::WirelessGeigerCounter || !mBLEDriver)
        return false;
    // Read into a local first, so enabled changes only when the device has answered.
    bool beeper = false;
    if (!mBLEDriver->GMGetStatus(&beeper, nullptr))
        return false;
    enabled = beeper;
    return true;
}

// Only notes the event for CheckForGMEvent, which raises it later. A newer event replaces one not
// yet collected.
void BLEInterface::OnGMEvent(int evt)
{
    qDebug("OnGMEvent: evt=%d", evt);
    mPendingGMEvent = evt;
}

void BLEInterface::CheckForGMEvent()
{
    // Nothing pending is -1 here and not 0 as for the script events, because 0 is an event of its
    // own: sampling completed.
    const int pending = mPendingGMEvent.exchange(-1);
    if (pending < 0 || pending > 2)
        return;
    TorvuHardware* hardware = Hw();
    if (!hardware)
        return;
    if (pending == 0) {
        Zelka::InterfaceEventArgs args(this);
        hardware->GeigerCounterSamplingCompleted.Raise(*hardware, args);
        return;
    }
    // Only 1 and 2 get this far: 1 reports the beeper as on, 2 as off.
    Zelka::InterfaceStateChangedEventArgs args(this, pending == 1);
    hardware->GeigerCounterBeeperStateChanged.Raise(*hardware, args);
}

// ---------------------------------------------------------------------------
// Magnetic declination of the weather device

void BLEInterface::CheckForMagneticDeclination()
{
    // The flag keeps the work to a single success: it stays set while the position sensor has no
    // fix and is cleared by HandleMagneticDeclination, or below when no channel has such a sensor.
    if (!mDeclinationPending)
        return;
    bool positionSensor = false;
    for (int i = 0; i < mChannels.size() && mDeclinationPending; ++i) {
        TorvuSensor* sensor = ChannelSensor(i);
        if (!sensor || sensor->GetSensorID() != ZData::SensorID::WeatherPositionSensor)
            continue;
        positionSensor = true;
        // A measurement the sensor lacks reads as 0, which for latitude or longitude counts as no
        // fix, and for altitude as sea level.
        auto read = [sensor](int id) {
            TorvuMeasurement* measurement = sensor->FindMeasurement(id);
            return measurement ? measurement->ReadOneValue() : 0.0;
        };
        const double latitude = read(kLatitudeMeasurement);
        const double longitude = read(kLongitudeMeasurement);
        const double altitudeMetres = read(kAltitudeMeasurement);
        // No fix yet reads as 0, 0; the next poll asks again.
        if (longitude != 0 && latitude != 0)
            HandleMagneticDeclination(longitude, latitude, altitudeMetres / 1000);
    }
    if (!positionSensor)
        mDeclinationPending = false;
}

void BLEInterface::HandleMagneticDeclination(double longitude, double latitude, double heightKm)
{
    // Cleared before anything can fail, so a missing model file is not looked for again at every
    // poll.
    mDeclinationPending = false;
    const QString path =
        ZModuleInstance::GetCommonResourcePath() + QStringLiteral("/WorldMagneticModel/") + QStringLiteral("WMM.COF");
    const std::unique_ptr<IMagneticModel> wmm = IMagneticModel::Create();
    MagneticModelCoefficients model;
    if (!wmm->ReadModel(path, model)) {
        qDebug("WMM.COF not found.  Magnetic Declenation can not be found.");
        return;
    }
    const QDate today = ZDateTime::CurrentDateTime().Date();
    // The model's coefficients change with time, so the date is turned into a year number and the
    // coefficients are adjusted to it before the field is computed.
    const double year = IMagneticModel::DateToYear(today.day(), today.month(), today.year());
    GeomagneticElements elements;
    try {
        // Without a geoid grid the height counts as above the ellipsoid (far under 0.01 degree).
        const MagneticModelCoefficients timed = wmm->TimelyModify(model, year);
        elements = wmm->Geomag(timed, longitude, latitude, heightKm);
    } catch (const std::exception&) {
        qDebug("Magnetic model not loaded or timed magnetic model can't allocate memory.");
        return;
    }
    // Without a usable result the magnetic field sensor keeps the declination it has.
    if (!std::isfinite(elements.mDeclination))
        return;
    // The position comes from one sensor and the result goes to another: the first magnetic field
    // sensor found gets it as its declination constant, and the search ends there even if it has
    // no such constant.
    for (int i = 0; i < mChannels.size(); ++i) {
        TorvuSensor* sensor = ChannelSensor(i);
        if (!sensor || sensor->GetSensorID() != ZData::SensorID::MagneticFieldSensor)
            continue;
        if (TorvuMeasurement* declination = sensor->FindMeasurementByConstType(kDeclinationConstant))
            declination->SetConstantValue(elements.mDeclination);
        break;
    }
}
