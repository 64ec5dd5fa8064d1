// Starting and stopping sampling, staggered and synchronised starts.
#include "Enumerations/ZSensorID.h"
#include "Hardware/TorvuHardware.h"

#include "Interfaces/OnBoardSensorInterface.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Timers/ZHighResolutionTimer.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Wireless/BLEInterface.h"
#include "Usb/UsbDriver.h"

#include <algorithm>

namespace {

// Start value for an interface that does not wait for a frame. It lies far above the frame numbers
// used below, which run from 0 to 2047.
constexpr int kStartAtOnce = 0xFFFE;
constexpr int kQueueSize = 16384;

bool IsTethraDriver(UsbDriver* driver)
{
    return driver && driver->GetTransportType() == 2;
}

} // namespace

// Prepares the connected interfaces, works out a common delay and then starts them one by one.
// Returns 0 on success and 5 if a preparation or start failed, in which case everything is stopped
// again.
int TorvuHardware::StartSampling(bool restarting)
{
    mTriggerState.Reset();
    // Set after the reset, so that the reset cannot undo it.
    if (restarting)
        mTriggerState.mRestarting = true;
    TorvuMeasurementVector measurements;
    GetAllMeasurements(measurements);
    const bool triggered = mTriggerState.mSource != nullptr;
    for (TorvuMeasurement* measurement : qAsConst(measurements)) {
        if (measurement->mMacro)
            measurement->mMacro->SetDataQueueSize(kQueueSize, !triggered);
    }
    if (triggered)
        TriggerArmed.Raise(0);
    StaggerInterferingSensors();

    // The digital interface prepares before the others and is therefore skipped in the loop. The
    // first failure ends the preparation.
    bool ok = mTrelisDigitalInterface ? mTrelisDigitalInterface->PreStartSampling() : true;
    for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
        if (!ok)
            break;
        if (hardwareInterface == mTrelisDigitalInterface || !hardwareInterface->IsConnectedToHardware())
            continue;
        ok = hardwareInterface->PreStartSampling();
    }
    // Set before the interfaces start; after a failed preparation it is false, so the start loop
    // does not run and the stop below cleans up.
    mIsSampling = ok;

    QVector<TorvuInterface*> startList;
    QVector<int> frames;
    int latency = 0;
    for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
        if (!hardwareInterface->IsConnectedToHardware())
            continue;
        UsbDriver* usb = hardwareInterface->GetUsbDriver();
        // Interfaces without a frame go to the back, the others to the front of both lists, so
        // frames[i] belongs to startList[i] for each index within frames. For A and C with frames
        // and B without, the start order is C, A, B.
        if (!hardwareInterface->IsTrelisInterface() || IsTethraDriver(usb)) {
            startList.append(hardwareInterface);
            continue;
        }
        startList.prepend(hardwareInterface);
        TorvuBLEDriver* wireless = hardwareInterface->GetBLEDriver();
        int frame = kStartAtOnce;
        // USB frame numbers have 11 bits and advance every millisecond. The wireless case cuts the
        // millisecond clock to the same range, so the latency can be added to either.
        if (usb)
            frame = usb->GetCurrentFrame() & 0x7FF;
        else if (wireless)
            frame = qint64(ZHighResolutionTimer::GetCurrentTimeInMs()) & 0x7FF;
        frames.prepend(frame);
        // Each interface with a frame lengthens the shared delay: two on USB and one wireless give
        // 70 + 70 + 170 = 310.
        latency += wireless ? 170 : 70;
    }
    const ZData::InterfaceType::Enum first = startList.isEmpty() ? ZData::InterfaceType::NoInterface
                                                                 : startList.first()->GetInterfaceType();
    // A lone interface of a suitable type has nothing to line up with, so it starts at once and
    // the start time is not shifted.
    const bool noSync = frames.size() == 1
                        && ZData::DescribeInterfaceType(first).Has(ZData::InterfaceTypeInfo::StartsWithoutSync);
    mSamplingStartTime = QDateTime::currentDateTime();
    if (!noSync)
        mSamplingStartTime = mSamplingStartTime.addMSecs(latency);
    for (int i = 0; i < startList.size() && mIsSampling; ++i) {
        int startFrame = kStartAtOnce;
        // With a current frame of 100 and a latency of 310 the interface is told to start at 410,
        // which leaves time to reach the others first.
        if (!noSync && i < frames.size() && frames[i] != kStartAtOnce)
            startFrame = frames[i] + latency;
        mIsSampling = startList[i]->StartSampling(startFrame);
    }
    if (!mIsSampling)
        StopSampling(false, false);
    if (restarting)
        mTriggerState.mRestarting = false;
    return mIsSampling ? 0 : 5;
}

// Stops the interfaces in the list whether or not they had started, which is why StartSampling can
// use it after a partial start. The sampling flag drops before the first interface is stopped.
int TorvuHardware::StopSampling(bool notify, bool restarting)
{
    if (restarting)
        mTriggerState.mRestarting = true;
    mIsSampling = false;
    // A copy, so the loop holds up if stopping an interface changes the list.
    const QVector<TorvuInterface*> interfaces = mInterfaces;
    for (TorvuInterface* hardwareInterface : interfaces)
        hardwareInterface->StopSampling();
    if (restarting)
        mTriggerState.mRestarting = false;
    if (notify && DataBuffersFlushed.HasDelegates()) {
        ZEventArgs args;
        DataBuffersFlushed.Raise(*this, args);
    }
    return 0;
}

void TorvuHardware::StaggerInterferingSensors()
{
    QVector<TorvuSensor*> sensors;
    GetAllSensors(sensors);
    QVector<TorvuSensor*> interfering;
    for (TorvuSensor* sensor : qAsConst(sensors)) {
        // Sensors of class 0 take no part and keep their offset. The others are set back to zero
        // first, so an old offset does not survive when fewer than two connected sensors remain.
        if (sensor->mSensorClass == 0)
            continue;
        sensor->mStartTimeOffset = 0.0;
        if (sensor->IsSensorConnected())
            interfering.append(sensor);
    }
    if (interfering.size() < 2)
        return;
    // Spreads the starts over one sample period of the first sensor, with steps of at most 0.5.
    // Four sensors with a period of 1.0 get offsets 0, 0.25, 0.5 and 0.75.
    const double step = std::min(0.5, interfering.first()->GetSamplePeriod(true) / interfering.size());
    int photogates = 0;
    for (int i = 0; i < interfering.size(); ++i) {
        TorvuSensor* sensor = interfering[i];
        sensor->mStartTimeOffset = i * step;
        if (sensor->GetSensorID() != ZData::SensorID::ApplicationTimer12)
            continue;
        ++photogates;
        const Zelka::InterfaceChannelCollection inputs = sensor->GetInputChannels();
        if (inputs.isEmpty())
            continue;
        TorvuInterface* owner = sensor->GetTorvuInterface();
        // The second sensor of this id, counted in list order, gets a fixed offset on a Kiral
        // interface instead of its step, and no adapter is adjusted for it.
        if (photogates == 2 && owner && owner->GetInterfaceType() == ZData::InterfaceType::Kiral) {
            sensor->mStartTimeOffset = 0.0241;
            continue;
        }
        // An adapter interface that does not exist yet holds no adapter.
        TrelisDigitalInterface* digital = GetTrelisDigitalInterface();
        // The adapter takes the same offset as the sensor behind it, so the two stay in step.
        if (TorvuSensor* adapter = digital ? digital->GetDigitalAdapterForSensor(inputs.first()) : nullptr)
            adapter->mStartTimeOffset = i * step;
    }
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::SetSamplePeriod(double seconds)
{
    QVector<TorvuSensor*> sensors;
    GetAllSensors(sensors);
    for (TorvuSensor* sensor : qAsConst(sensors))
        sensor->SetSamplePeriod(seconds);
    return true;
}

bool TorvuHardware::DoInterfaceTimeSync()
{
    for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
        if (auto* wireless = dynamic_cast<BLEInterface*>(hardwareInterface))
            wireless->DetermineTimeOffset(nullptr);
    }
    // Set even if no BLE interface was found, and the result is true in either case.
    mTimeSyncPending = true;
    return true;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::CanPerformBLETimesync() const
{
    int count = 0;
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        // The last wireless number takes no part.
        const int type = int(hardwareInterface->GetInterfaceType());
        // The count rises only after the type and driver tests have passed, and the second such
        // interface settles the answer.
        if (type >= ZData::InterfaceType::WirelessSensorFirst && type < ZData::InterfaceType::WirelessSensorLast
            && hardwareInterface->GetBLEDriver() && ++count >= 2)
            return true;
    }
    return false;
}

bool TorvuHardware::ExportLoggedData(const Zelka::SensorCollection& sensors, bool flag)
{
    // Collects each owning interface once, so several sensors on one interface lead to a single
    // export. Sensors without an interface are skipped, and an empty collection counts as success.
    QVector<TorvuInterface*> interfaces;
    for (Zelka::ISensor* sensor : sensors) {
        auto* torvuSensor = dynamic_cast<TorvuSensor*>(sensor);
        TorvuInterface* owner = torvuSensor ? torvuSensor->GetTorvuInterface() : nullptr;
        if (owner && !interfaces.contains(owner))
            interfaces.append(owner);
    }
    for (TorvuInterface* owner : qAsConst(interfaces)) {
        // The first failure ends the export; interfaces handled before it have already exported.
        if (!owner->ExportLoggedData(flag))
            return false;
    }
    return true;
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
QList<double> TorvuHardware::GetSamplingPeriods() const
{
    // No sensor class of this system lists periods of its own.
    return {};
}

void TorvuHardware::GetSoundSupportedSampleRates(QVector<int>& rates)
{
    // Cleared first, so without an on-board interface the caller gets an empty list rather than
    // old rates.
    rates.clear();
    if (auto* onBoard = dynamic_cast<OnBoardSensorInterface*>(GetInterfaceOfType(ZData::InterfaceType::OnBoardSensors)))
        onBoard->GetSupportedSoundSampleRates(rates);
}
