/*
 * Gives the custom-timer tests a running hardware manager over a small in-memory catalogue, with
 * no device attached. SetUp restarts the manager and keeps pointers to it and to its custom-timer
 * interface. A test then adds scripted interfaces and timers, feeds events straight into
 * ProcessData through Send, and reads the notifications collected by the recorder. The three
 * pointers share one lifetime, so a test that deletes the custom-timer interface must fetch
 * mTimers again before using it.
 */
#pragma once

#include "HardwareCatalogueFolder.h"
#include "HardwareEnvironment.h"
#include "HardwareEventRecorder.h"
#include "ScriptedInterface.h"

#include "DigitalEvents/DigitalEventRecord.h"
#include "DigitalEvents/TorvuDigitalInterface.h"
#include "DigitalEvents/TorvuMacroCustomTimer.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <gtest/gtest.h>

#include <memory>

namespace OstranaTest {

inline const char* kCustomTimerCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="21000" Name="Custom timers" DefaultRate="1Hz"/>
<Sensor ID="266" Name="Photogate adapter" DefaultRate="50Hz">
<Measurement ID="1" Name="State" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="1129" Name="Two-input adapter" DefaultRate="50Hz">
<Measurement ID="1" Name="State" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="5001" Name="Gate timer" IsPhotogateTimer="1" DefaultRate="1Hz">
<Measurement ID="1" Name="Gate time" TimerTest="B0B1"/>
<Measurement ID="2" Name="Spacing" Type="Constant" Value="0.1" IsPhotogateSpacing="1"/></Sensor>
<Sensor ID="5002" Name="Counter" IsDigitalCounter="1" DefaultRate="1Hz">
<Measurement ID="1" Name="Count" TimerTest="B0B0K1Y3"/></Sensor>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors></Datasheets>)";

// A running manager over a catalogue with the custom-timer sensor, adapters
// and datasheet timers; its events recorded.
class CustomTimerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The catalogue folder is a member, so it exists before SetUp runs. The load comes before
        // the restart, so the manager starts over these datasheets.
        HardwareCatalogueFolder::Load();
        RestartHardware();
        mHardware = TorvuHardware::Instance();
        mTimers = mHardware->GetTorvuDigitalInterface();
        mRecorder = std::make_unique<HardwareEventRecorder>(*mHardware);
    }
    void TearDown() override
    {
        // The recorder was built on the manager, so it goes before the restart.
        mRecorder.reset();
        RestartHardware();
    }

    // A connected interface in the live list with digital channels of the given ids.
    ScriptedInterface* AddDigitalInterface(int type, std::initializer_list<int> ids)
    {
        // The fixture does not delete this object. A test that deletes one itself must first take
        // it out of mInterfaces.
        auto* scripted = new ScriptedInterface(ZData::InterfaceType::Enum(type));
        for (int id : ids)
            scripted->AddChannel(id, QStringLiteral("DIG%1").arg(id), false, Zelka::ChannelType::JXDigital);
        mHardware->mInterfaces.append(scripted);
        return scripted;
    }

    // A custom timer whose points reach its measurement's data stream.
    TorvuMacroCustomTimer* MakeTimer(const QString& name = QString())
    {
        // An empty name yields a generated one, "Custom Timer #1" for the first timer.
        auto* timer = static_cast<TorvuMacroCustomTimer*>(mTimers->CreateCustomTimer(name));
        timer->SetDataQueueSize(64, true);
        return timer;
    }

    void Send(int type, TorvuInterfaceChannel* channel, double time, int value = 0)
    {
        DigitalEventRecord event;
        event.mType = uint8_t(type);
        event.mChannel = channel;
        event.mTime = time;
        event.mValue = value;
        mTimers->ProcessData(event);
    }

    HardwareCatalogueFolder mCatalogue{QString::fromLatin1(kCustomTimerCatalogue)};
    TorvuHardware* mHardware = nullptr;
    TorvuDigitalInterface* mTimers = nullptr;
    std::unique_ptr<HardwareEventRecorder> mRecorder;
};

} // namespace OstranaTest
