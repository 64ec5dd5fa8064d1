/*
 * Presents a DigitalEventDetector as a custom timer: each timer event is one test of the detector,
 * so events are counted, read, added and cleared there. AppendEvent then has the digital interface
 * work out the validity of its timers again, and IsConnected reads the outcome from the
 * measurement.
 */
#include "DigitalEvents/TorvuMacroCustomTimer.h"

#include "Channels/TorvuInterfaceChannel.h"
#include "DigitalEvents/DigitalEventDetector.h"
#include "DigitalEvents/TorvuDigitalInterface.h"
#include "Hardware/TorvuHardware.h"
#include "Sensors/TorvuMeasurement.h"

TorvuMacroCustomTimer::TorvuMacroCustomTimer(TorvuMeasurement* measurement) : TorvuMeasurementMacro(measurement)
{
    mDetector = new DigitalEventDetector();
}

int TorvuMacroCustomTimer::GetEventCount()
{
    return mDetector->GetTestCount();
}

bool TorvuMacroCustomTimer::GetEvent(int i, Zelka::IInterfaceChannel*& channel,
                                     Zelka::DigitalTimer::EventType& type)
{
    int testType = 0;
    // On failure type is left untouched, so callers must check the result before using it.
    if (!mDetector->GetTest(i, testType, channel))
        return false;
    type = Zelka::DigitalTimer::EventType(testType);
    return true;
}

bool TorvuMacroCustomTimer::AppendEvent(Zelka::IInterfaceChannel* channel, Zelka::DigitalTimer::EventType type)
{
    // A channel of another class reaches the detector as null.
    mDetector->AddTest(int(type), dynamic_cast<TorvuInterfaceChannel*>(channel));
    // The new event may wait on an unplugged channel, which changes whether the timer is valid.
    if (TorvuHardware* hardware = TorvuHardware::Instance())
        hardware->GetTorvuDigitalInterface()->UpdateCustomTimerMeasurementValidity();
    return true;
}

// Offered with TorvuMacroCustomTimer's interface; only the tests ask for it.
bool TorvuMacroCustomTimer::ClearEvents()
{
    mDetector->Init();
    return true;
}

Zelka::IMeasurement* TorvuMacroCustomTimer::GetMeasurement()
{
    return mMeasurement;
}

void TorvuMacroCustomTimer::UpdateInterfaceChannel(int channelNumber, Zelka::IInterfaceChannel* channel)
{
    mDetector->UpdateInterfaceChannel(channelNumber, channel);
}

// Offered with TorvuMacroCustomTimer's interface; only the tests ask for it.
bool TorvuMacroCustomTimer::IsConnected() const
{
    return mMeasurement ? mMeasurement->mValid : false;
}
