#pragma once

#include "Interfaces/TorvuInterface.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class BLEAccessory;
class TorvuOutput;

namespace OstranaTest {

// A wired interface without a device: channels are added by the test and the
// device's answers (validity bits, colour, single readings) are set directly.
class FakeWiredInterface : public TorvuInterface
{
public:
    explicit FakeWiredInterface(ZData::InterfaceType::Enum type = ZData::InterfaceType::Enum(3));
    ~FakeWiredInterface() override;

    // A channel of the given id and id text; without plug detection it counts as connected.
    TorvuInterfaceChannel* AddChannel(int id, const QString& idString = QString(), bool plugDetect = false,
                                      Zelka::ChannelType::Enum type = Zelka::ChannelType::Trelis);

    bool IsConnectedToHardware() const override { return mConnectedToHardware; }
    int GetValidityBits(TorvuSensor*) override { return mValidityBits; }
    double ReadOneValue(TorvuMeasurement*) override
    {
        ++mReadOneValueCalls;
        return mOneValue;
    }
    bool GetPreferredMeasurementColor(ZColor& color) override
    {
        if (!mHasPreferredColor)
            return false;
        color = mPreferredColor;
        return true;
    }
    bool SupportsHardwareTrigger(const TorvuMeasurement*, bool* out) override
    {
        if (out)
            *out = mHardwareTrigger;
        return mHardwareTrigger;
    }
    void OnSensorAddedOrRemoved() override { ++mSensorAddedOrRemovedCalls; }

    // The device side of sensor settings, constants and calibrations: periods
    // validated by a test's rule, a 488-byte user-calibration memory, a serial
    // peripheral link answered by a responder and a stored constant.
    double ValidateSamplePeriod(TorvuSensor* sensor, double period, bool burst) override;
    Zelka::SensorCollection GetSensorsWithAssociatedSampleRates(TorvuSensor*) override { return mAssociatedSensors; }
    void SetCurrentRange(int channelId, int rangeIndex) override { mRanges << qMakePair(channelId, rangeIndex); }
    bool TareSensor(int channelId) override
    {
        mTares << channelId;
        return true;
    }
    bool SetVectrolMode(Zelka::VectrolMode::Enum mode, double value) override
    {
        mVectrolModes << qMakePair(int(mode), value);
        return false;
    }
    // Recorded, with the base's answer.
    bool SetLobrexMode(Zelka::BallisticLauncherTriggerType::Enum mode, double value) override
    {
        mLobrexModes << qMakePair(int(mode), value);
        return false;
    }
    bool FireLobrex() override
    {
        ++mLobrexFires;
        return false;
    }

    // The cart's accessory port: a launcher (2) or vector display (3) the fake
    // owns, or an output channel whose output is the fan (7) or motor (12)
    // accessory (listed until the fake goes: remove no such output). The
    // interface's own accessory kind stays the test's to set.
    BLEAccessory* AttachAccessory(Zelka::AccessoryDeviceType::Enum kind, bool connected = true);
    TorvuOutput* AttachAccessoryOutput(Zelka::OutputDeviceType::Enum type, bool connected = true);
    using TorvuInterface::GetAccessories;
    HardwareAccessoryCollection GetAccessories() const override { return mAccessoryList; }
    // Outputs switch and take settings as mOutputsAnswer says; every call is
    // kept as "enabled:<0|1>", "voltage:<volts>", "waveform:<number>" or
    // "frequency:<hertz>".
    bool SetOutputEnabled(TorvuOutput* output) override;
    bool SetOutputVoltage(TorvuOutput* output) override;
    bool SetOutputWaveform(TorvuOutput* output) override;
    bool SetOutputFrequency(TorvuOutput* output) override;
    // Empties the records of accessory and output calls.
    void ClearAccessoryCalls()
    {
        mVectrolModes.clear();
        mLobrexModes.clear();
        mLobrexFires = 0;
        mOutputCalls.clear();
    }

    bool ReadRawUserCalDataFromSensor(int channelId, int length, void* data) override;
    bool WriteRawUserCalDataToSensor(int channelId, int length, const void* data) override;
    bool RemoveUserCalForChannel(int channelId) override;
    bool ReadSpiDataFromSensor(int channelId, int length, void* buffer) override;
    bool WriteSpiDataToSensor(int channelId, int length, const void* bytes) override;
    bool ReadConstantValueFromSensor(double& value) override;
    bool WriteConstantValueToSensor(double value) override;
    bool RemoveConstantValueFromSensor() override;

    // Null: the asked period is valid as it is.
    std::function<double(double period, bool burst)> mValidate;
    QList<QPair<double, bool>> mValidated;
    Zelka::SensorCollection mAssociatedSensors;
    QList<QPair<int, int>> mRanges;
    QList<int> mTares;
    QList<QPair<int, double>> mVectrolModes;
    QList<QPair<int, double>> mLobrexModes;
    int mLobrexFires = 0;
    HardwareAccessoryCollection mAccessoryList;
    std::vector<std::unique_ptr<BLEAccessory>> mOwnedAccessories;
    bool mOutputsAnswer = false;
    QStringList mOutputCalls;
    // A read succeeds only when the memory holds the whole length.
    QByteArray mUserCalMemory = QByteArray(488, '\0');
    bool mUserCalWriteOk = true;
    // (channel, length) of every write; a write of length 0 stores nothing.
    QList<QPair<int, int>> mUserCalWrites;
    QList<int> mUserCalRemovals;
    bool mUserCalRemoveOk = true;
    // Every SPI write as (channel, bytes).
    QList<QPair<int, QByteArray>> mSpiWrites;
    bool mSpiWriteOk = true;
    // Answers a read of the length; fewer bytes fail the read. Null: the next queued reply.
    std::function<QByteArray(int channelId, int length)> mSpiResponder;
    std::deque<QByteArray> mSpiReplies;
    bool mHasConstant = false;
    double mConstant = 0.0;
    QList<double> mConstantWrites;
    int mConstantRemovals = 0;

    bool mConnectedToHardware = false;
    int mValidityBits = -1;
    double mOneValue = 0.0;
    int mReadOneValueCalls = 0;
    bool mHasPreferredColor = false;
    ZColor mPreferredColor;
    bool mHardwareTrigger = false;
    int mSensorAddedOrRemovedCalls = 0;
};

} // namespace OstranaTest
