/*
 * Builds wired and on-board interfaces from their datasheet types and carries out the few requests
 * that need more than that. User calibration passes through one driver as whole buffers, while
 * output current limits and over-current status go through another that exists only once a device
 * has been attached. The sound calls share one lazily fetched driver, whose supported rates decide
 * the sample periods offered in scope mode. Requests that lack a device or driver, or carry
 * unusable arguments, end early without touching hardware.
 */
#include "Interfaces/KessaInterface.h"
#include "Interfaces/KiralInterface.h"
#include "Interfaces/OOInterface.h"
#include "Interfaces/OhausInterface.h"
#include "Interfaces/OnBoardSensorInterface.h"
#include "Interfaces/QZFInterface.h"
#include "Interfaces/QuentaInterface.h"
#include "Interfaces/RVNInterface.h"
#include "Interfaces/TrelisInterface.h"
#include "Outputs/TorvuOutput.h"
#include "Quenta/QuentaDriver.h"
#include "Sound/ISoundDriver.h"
#include "Sensors/TorvuSensor.h"
#include "Usb/UsbDriver.h"
#include "Zelka/IFrameMode.h"
#include "Zelka/IZelka.h"

#include <cmath>

// Each interface starts with the channels of its type's datasheet.

TrelisInterface::TrelisInterface(ZData::InterfaceType::Enum type)
{
    BuildFromDatasheet(type);
}

bool TrelisInterface::ReadRawUserCalDataFromSensor(int channelId, int length, void* data)
{
    if (!mUsbDriver || !data || length <= 0)
        return false;
    int received = 0;
    // A request that succeeds can still be short: 32 bytes asked and 20 received gives false.
    return mDriver.ReadBuffer(channelId, kUserCalBuffer, data, length, &received) && received == length;
}

bool TrelisInterface::WriteRawUserCalDataToSensor(int channelId, int length, const void* data)
{
    if (!mUsbDriver || length < 0 || (length > 0 && !data))
        return false;
    return mDriver.WriteBuffer(channelId, kUserCalBuffer, data, length);
}

RVNInterface::RVNInterface()
{
    BuildFromDatasheet(ZData::InterfaceType::RVNLogger);
}

KiralInterface::KiralInterface()
{
    BuildFromDatasheet(ZData::InterfaceType::Kiral);
}

KessaInterface::KessaInterface()
{
    BuildFromDatasheet(ZData::InterfaceType::Kessa);
}

QZFInterface::QZFInterface()
{
    BuildFromDatasheet(ZData::InterfaceType::QZFGenerator);
}

OOInterface::OOInterface(ZData::InterfaceType::Enum type)
{
    BuildFromDatasheet(type);
}

QuentaInterface::QuentaInterface(ZData::InterfaceType::Enum type)
{
    BuildFromDatasheet(type);
}

// Defaulted here, where QuentaDriver.h is included, because destroying a QuentaDriver held by a
// unique_ptr needs the complete type.
QuentaInterface::~QuentaInterface() = default;

void QuentaInterface::SetUsbDriver(UsbDriver* driver)
{
    mUsbDriver = driver;
    // The driver is created with the first non-null device and kept from then on. A later null is
    // still passed to it, so it doesn't hold on to the old device; that is why the output methods
    // test mUsbDriver as well as mDriver.
    if (driver && !mDriver)
        mDriver = std::make_unique<QuentaDriver>();
    if (mDriver)
        mDriver->SetUsbDriver(driver);
}

// Limits in amps for types 0 to 2. Any other type gives 0.0, which SetOutputCurrentLimitType takes
// as a refusal.
double QuentaInterface::CurrentLimitForType(int type)
{
    static const double kAmps[] = {0.55, 1.1, 1.5};
    return type >= 0 && type < 3 ? kAmps[type] : 0.0;
}

bool QuentaInterface::SetOutputCurrentLimitType(TorvuOutput* output)
{
    TorvuInterfaceChannel* channel = GetOutputChannel(output);
    if (!channel || !mDriver || !mUsbDriver)
        return false;
    const double amps = CurrentLimitForType(int(output->GetCurrentLimitType()));
    if (amps <= 0.0)
        return false;
    // The limit goes out in milliamps, so 0.55 is sent as 550. Rounding keeps a product just under
    // a whole number from losing one.
    return mDriver->SetOutputCurrentLimit(channel->mChannelID, qRound(amps * 1000.0));
}

// Answers only for over-current, on one of this interface's own outputs with device type 1. On
// false, value is left as the caller had it.
bool QuentaInterface::GetOutputStatusValue(TorvuOutput* output, Zelka::OutputStatus::Enum status, double& value)
{
    if (!output || !mDriver || !mUsbDriver || status != Zelka::OutputStatus::OverCurrent
        || int(output->GetOutputDeviceType()) != 1 || !GetOutputChannel(output))
        return false;
    int overCurrent = 0;
    if (!mDriver->GetParam(35, 117, overCurrent))
        return false;
    value = overCurrent != 0 ? 1.0 : 0.0;
    return true;
}

OhausInterface::OhausInterface()
{
    BuildFromDatasheet(ZData::InterfaceType::OhausBalance);
}

OnBoardSensorInterface::OnBoardSensorInterface()
{
    BuildFromDatasheet(ZData::InterfaceType::OnBoardSensors);
}

// A null result is not remembered as final: the next call asks for the instance again.
ISoundDriver* OnBoardSensorInterface::SoundDriver()
{
    if (!mSoundDriver)
        mSoundDriver = GetOnBoardSoundDriverInstance();
    return mSoundDriver;
}

void OnBoardSensorInterface::GetSupportedSoundSampleRates(QVector<int>& rates)
{
    // Cleared first, so without a driver the caller gets an empty list and not its old contents.
    rates.clear();
    if (ISoundDriver* driver = SoundDriver())
        driver->GetSupportedSampleRates(rates);
}

// Only the sound sensor in scope mode has its period changed; in all other cases the requested
// period comes back as it was.
double OnBoardSensorInterface::ValidateSamplePeriod(TorvuSensor* sensor, double period, bool)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IFrameMode* trigger = hardware ? hardware->GetTriggerState() : nullptr;
    if (!sensor || sensor->GetSensorID() != kSoundSensorID || !trigger || !trigger->GetScopeMode())
        return period;
    return SnapSoundPeriod(period);
}

double OnBoardSensorInterface::SnapSoundPeriod(double period)
{
    // Written as a negation so that NaN is returned unchanged along with zero and negative
    // periods.
    if (!(period > 0.0))
        return period;
    QVector<int> rates;
    GetSupportedSoundSampleRates(rates);
    const double wanted = 1.0 / period;
    int best = 0;
    for (int rate : qAsConst(rates)) {
        if (rate <= 0)
            continue;
        const double distance = std::fabs(rate - wanted);
        const double bestDistance = std::fabs(best - wanted);
        // best == 0 means nothing is chosen yet. Without that test 0 would compete as a rate: for
        // a wanted 100, it would beat 8000.
        if (best == 0 || distance < bestDistance || (distance == bestDistance && rate > best))
            best = rate;
    }
    return best > 0 ? 1.0 / best : period;
}

void OnBoardSensorInterface::SetTriggerSettings(double samplePeriod, double postTriggerLength,
                                                ZData::TriggerMode::Enum mode, double level)
{
    ISoundDriver* driver = SoundDriver();
    if (!driver || !(samplePeriod > 0.0))
        return;
    driver->SetFrameSize(postTriggerLength, samplePeriod);
    driver->SetTriggerMode(mode, level);
}
