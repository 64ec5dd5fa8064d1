#pragma once

#include "Codecs/RapidJSONHeaders.h"
#include "Identifiers/ExperimentUID.h"
#include "Zelka/AccessoryDeviceType.h"
#include "Zelka/BallisticLauncherTriggerType.h"
#include "Zelka/OutputDeviceType.h"
#include "Zelka/VectrolMode.h"

#include <QList>
#include <QString>

#include <map>
#include <string>

class JSONDocument;
class QDomElement;

namespace Zelka {
class IHardwareAsset;
class IInterface;
class IOutput;
} // namespace Zelka

// The user's settings of one vector display.
struct VectorDislayInfo
{
    Zelka::VectrolMode::Enum mMode = Zelka::VectrolMode::AccelerationX;
    // Full-scale range per mode 0 to 4.
    double mRanges[5] = {0.0, 5.0, 5.0, 5.0, 5.0};
    bool mChangeSign = false;
    // Only records the user changed are saved and re-sent.
    bool mChangedByUser = false;

    // The mode (0 to 4), the value as that mode's range, and the sign.
    void SetVectorDisplayInfo(Zelka::VectrolMode::Enum mode, double value, bool changeSign);
    // Adds "VectorDisplayInfo" to the reply.
    void WriteVectorDisplayInfo(const ExperimentUID& id, bool available, JSONDocument& reply) const;
    // The attributes of a saved vector-display state after its "EUID".
    void Save(QDomElement& element) const;
    void Open(QDomElement& element);
};

// The user's settings of one cart fan or motor output.
struct RoverlyOutputInfo
{
    RoverlyOutputInfo() = default;
    RoverlyOutputInfo(Zelka::OutputEnabledType::Enum enabledType, double thrust)
        : mEnabledType(enabledType), mThrust(thrust)
    {
    }

    Zelka::OutputEnabledType::Enum mEnabledType = Zelka::OutputEnabledType::Off;
    double mThrust = 100.0;
    bool mConnected = false;
    bool mChangedByUser = false;

    // "Thrust" and "EnableOnRecord"; only the on-while-recording type survives a save.
    void Save(QDomElement& element) const;
    void Open(QDomElement& element);
};

// The cart's accessories: the vector displays, the launcher, and the fan and
// motor outputs, with their states in the experiment XML. One static object.
// Its state belongs to the data-engine thread: the accessory requests run
// their work there, and so do the hardware shim, the hardware reset and the
// workbook, so nothing here takes a lock.
class RoverlyAccessories
{
public:
    using OutputMap = std::map<ExperimentUID, RoverlyOutputInfo>;

    static RoverlyAccessories sInstance;

    // The work of the page's requests.
    // False, nothing written, when the current vector display has no record.
    bool GetVectorDisplayInfo(JSONDocument& reply);
    void GetVectorDisplayStrings(JSONDocument& reply);
    // False when no vector display has that id.
    bool SetCurrentVectorDisplay(const ExperimentUID& id);
    // The current display's mode (nothing for one above 4), range and sign.
    void SetVectorDisplayInfo(int mode, int range, bool changeSign);
    void GetLobrexInfo(JSONDocument& reply);
    void GetLobrexStrings(JSONDocument& reply);
    // The distance and time are stored; a trigger type other than 1 and 2
    // keeps the stored one and sends nothing.
    void SetLobrexInfo(int triggerType, double distance, double time);
    void FireLobrex();

    // Accessories of the hardware manager's interfaces.
    // The interface whose own accessory is of the kind, else the first that carries one.
    Zelka::IInterface* GetInterfaceForAccessory(Zelka::AccessoryDeviceType::Enum kind);
    // Its first accessory of the kind is connected, or still referenced.
    bool IsAcessoryAvailable(Zelka::IInterface* interface, Zelka::AccessoryDeviceType::Enum kind);
    bool IsAcessoryAvailable(const ExperimentUID& interfaceId, Zelka::AccessoryDeviceType::Enum kind);
    Zelka::IInterface* GetAvailableInterfaceForAccessory(Zelka::AccessoryDeviceType::Enum kind);
    bool HasAccessoryAvailableForConfiguration(Zelka::AccessoryDeviceType::Enum kind);
    // Sends the interface's vector-display record (made with the initial values when absent).
    void ApplyVectorDisplayInfo(ExperimentUID interfaceId, bool addReference);
    void ApplyVectorDisplayInfo(Zelka::IInterface* interface, bool addReference);
    // Sends the launcher's trigger settings.
    void ApplyLobrexInfo(ExperimentUID interfaceId, bool addReference);
    void ApplyLobrexInfo(Zelka::IInterface* interface, bool addReference);
    // One reference on the first accessory of the kind; never given back.
    bool IncrementAccessoryReference(Zelka::IInterface* interface, Zelka::AccessoryDeviceType::Enum kind);
    // Some vector display carries settings the user changed.
    bool HasVectorDisplayChanges();
    // The name qualified with the interface's when two vector-display carts are connected.
    QString GetQualifiedName(const QString& name, Zelka::IInterface* interface);
    // "DeviceNames" and "DeviceIDs" of the interfaces whose own accessory is of the kind; false without hardware.
    bool EnumerateDeviceNamesAndIDs(Zelka::AccessoryDeviceType::Enum kind, const QString& name, JSONDocument& reply);
    // The label of one mode; false when the vector display's interface has no such measurement.
    bool AddVectorDisplayStringObject(int sensorId, int measurementId, Zelka::VectrolMode::Enum mode,
                                      rapidjson::Value& array, JSONDocument& reply);
    // Empties the display and output records and forgets the launcher settings.
    void Reset();
    // An accessory or output counts as available while connected or, once gone, while referenced.
    static bool ConnectedOrHeld(bool connected, Zelka::IHardwareAsset* asset);

    // Fan (7) and motor (12) outputs.
    // Records the output as connected or gone; a newly seen one gets the initial settings. False for other kinds.
    bool SetRoverlyOutputConnected(ExperimentUID outputId, Zelka::OutputDeviceType::Enum kind, bool connected);
    // Part of the operations this class offers; only the tests call it today.
    bool HasConnectedRoverlyFan();
    bool HasConnectedRoverlyMotor();
    bool HasRoverlyFanChanges();
    bool HasRoverlyMotorChanges();
    static QList<ExperimentUID> GetChangedOutputKeys(const OutputMap& outputs);
    bool CacheOutputSettings(ExperimentUID outputId, Zelka::OutputDeviceType::Enum kind, double thrust,
                             Zelka::OutputEnabledType::Enum enabledType);
    // Voltage and enabled type to the output; false when the hardware has no such output.
    bool ApplyOutputSettings(ExperimentUID outputId, const RoverlyOutputInfo& info);
    bool IncrementOutputReference(const ExperimentUID& outputId);
    // The output of that id, else the one that the accessory of the kind drives.
    Zelka::IOutput* GetInterfaceAccessoryOutput(ExperimentUID outputId, Zelka::OutputDeviceType::Enum kind);
    Zelka::IOutput* GetInterfaceAccessoryOutput(Zelka::IInterface* interface, Zelka::OutputDeviceType::Enum kind);
    // Each drives the found output and caches the settings under its own id.
    bool SetOutputValue(ExperimentUID outputId, Zelka::OutputDeviceType::Enum kind, double thrust);
    bool SetOutputState(ExperimentUID outputId, Zelka::OutputDeviceType::Enum kind,
                        Zelka::OutputEnabledType::Enum enabledType, bool enabled);
    bool SetOutputSettings(ExperimentUID outputId, Zelka::OutputDeviceType::Enum kind, double thrust,
                           Zelka::OutputEnabledType::Enum enabledType, bool enabled);
    bool EnumerateRoverlyOutputDeviceNamesAndIDs(Zelka::OutputDeviceType::Enum kind, JSONDocument& reply);
    QString GetQualifiedOutputName(Zelka::IOutput* output);
    bool IsOutputAvailable(Zelka::IOutput* output);

    // The accessory states of the experiment XML.
    void Save(QDomElement& element);
    void Open(QDomElement& element);
    QList<ExperimentUID> GetChangedVectorDisplayKeys();

    ExperimentUID mCurrentVectorDisplay;
    std::map<ExperimentUID, VectorDislayInfo> mVectorDisplays;
    // Set once the user configured the launcher.
    bool mHasLobrexSettings = false;
    Zelka::BallisticLauncherTriggerType::Enum mLobrexTriggerType = Zelka::BallisticLauncherTriggerType::Distance;
    // Centimetres and seconds.
    double mLobrexTriggerDistance = 0.0;
    double mLobrexTriggerTime = 1.0;
    OutputMap mFanOutputs;
    OutputMap mMotorOutputs;

private:
    // The fan or motor map of an output kind; null for any other kind.
    OutputMap* OutputsOfKind(Zelka::OutputDeviceType::Enum kind);
};
