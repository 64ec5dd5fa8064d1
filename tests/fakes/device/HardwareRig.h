/*
 * Gives hardware tests a freshly restarted manager, a small catalogue and a recorder already
 * listening. The suite holds the shared USB manager and scanner, and each test restarts the
 * manager on both sides of its body so that no device or sensor carries over. Tests build sensors
 * with MakeSensor and can hand them to AddScripted, which places them on a channel of an interface
 * in the manager's list. Both need mHardware, so they work only after SetUp.
 */
#pragma once

#include "FakeRawMacro.h"
#include "HardwareCatalogueFolder.h"
#include "HardwareEnvironment.h"
#include "HardwareEventRecorder.h"
#include "ScriptedInterface.h"

#include "Hardware/TorvuHardware.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Usb/UsbVendorSettings.h"

#include <gtest/gtest.h>

#include <memory>

namespace OstranaTest {

// Every sensor has a single RawAnalog measurement with a DataSize of 2, matching the one u16 that
// the macros from MakeSensor decode.
inline const char* kHardwareCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="8" Name="Other" DefaultRate="10Hz"><Measurement ID="1" Name="B" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="21006" Name="Family6" DefaultRate="1Hz"><Measurement ID="1" Name="G" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="21002" Name="Family2" DefaultRate="1Hz"><Measurement ID="1" Name="H" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="33002" Name="Fixed" DefaultRate="1Hz"><Measurement ID="1" Name="F" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors><Interfaces>
<Interface ID="13"><Channel ID="1" Type="Trelis" ChannelIDTag="CH1"/><Channel ID="2" Type="Trelis" ChannelIDTag="CH2"/>
<Channel ID="3" Type="Trelis" ChannelIDTag="CH3"/></Interface>
</Interfaces><Outputs>
<Output ID="3" NameTag="SigGen"><Waveform Default="Square" Waveforms="Sine,Square,Foo,DC"/>
<Frequency Default="1.5" Min="0.001" Max="100000" Step="0.001"/><Amplitude Min="0" Max="10" Step="0.01"/>
<VoltageLimit Min="0" Max="10"/><Offset Min="2" Max="5" Step="5"/><DutyCycle Min="0" Max="100"/><CurrentLimit/>
</Output>
<Output ID="4" NameTag="Power"><DCVoltage Default="2.5" Min="-10" Max="10" Step="0.5"/></Output>
</Outputs></Datasheets>)";

inline constexpr int kMakerVendor = 0x0945;

// A running manager over the suite's catalogue, its events recorded.
class HardwareFixture : public ::testing::Test
{
protected:
    // The hold must come before SetUp, because RestartHardware uses the USB manager and the
    // scanner that it creates.
    static void SetUpTestSuite() { HoldSuiteHardware(); }
    static void TearDownTestSuite() { ReleaseSuiteHardware(); }
    void SetUp() override
    {
        // Catalogue and vendor id are set before the restart so that the new manager starts with
        // them. The recorder subscribes last and therefore misses the events of the start itself.
        HardwareCatalogueFolder::Load();
        UsbVendorSettings::SetMakerVendorID(kMakerVendor);
        RestartHardware();
        mHardware = TorvuHardware::Instance();
        mRecorder = std::make_unique<HardwareEventRecorder>(*mHardware);
    }
    void TearDown() override
    {
        // The recorder goes first, so the events of stopping and restarting do not reach it while
        // it is being torn down.
        mRecorder.reset();
        RestartHardware();
        UsbVendorSettings::SetMakerVendorID(0);
    }

    // A sensor of the catalogue whose measurements decode one u16 each.
    TorvuSensor* MakeSensor(int id)
    {
        TorvuSensor* sensor = mHardware->CreateSensor(id);
        for (TorvuMeasurement* m : qAsConst(sensor->mMeasurements)) {
            // The macro made with the sensor is deleted here because the pointer to it is
            // overwritten below.
            delete m->mMacro;
            auto* macro = new FakeRawMacro(m);
            macro->mQueue.mMeasurement = m;
            macro->mQueue.mTriggerState = &mHardware->mTriggerState;
            macro->SetDataQueueSize(16384, true);
            m->mMacro = macro;
        }
        // This has to follow the loop: the list is built from the measurements with their new
        // macros, and the raw sample size is then taken from that list.
        sensor->mMacroManager.BuildMacroList(sensor->mMeasurements);
        sensor->mRawSampleSize = sensor->mMacroManager.GetRawSampleSize();
        return sensor;
    }

    // A scripted interface in the live list, with one channel holding the sensor when given.
    ScriptedInterface* AddScripted(int type, TorvuSensor* sensor = nullptr)
    {
        auto* scripted = new ScriptedInterface(ZData::InterfaceType::Enum(type), &mLog);
        TorvuInterfaceChannel* channel = scripted->AddChannel(1, "CH1");
        if (sensor) {
            // The link is made in both directions, from channel to sensor and from sensor to
            // channel.
            channel->SetSensor(sensor);
            sensor->mChannels.append(channel);
        }
        mHardware->mInterfaces.append(scripted);
        return scripted;
    }

    // Built with the fixture, so the files are on disk before SetUp loads them.
    HardwareCatalogueFolder mCatalogue{
        QString::fromLatin1(kHardwareCatalogue),
        {{"enu", QStringLiteral("[InterfaceStrings]\nRoverlyRedQualifier=Red cart\nRoverlyBlueQualifier=Blue cart\n"
                                "BreezelAccessory=Fan\n")}}};
    TorvuHardware* mHardware = nullptr;
    std::unique_ptr<HardwareEventRecorder> mRecorder;
    // Shared by the interfaces from AddScripted; hardware events go to the recorder's own log
    // instead.
    QStringList mLog;
};

} // namespace OstranaTest
