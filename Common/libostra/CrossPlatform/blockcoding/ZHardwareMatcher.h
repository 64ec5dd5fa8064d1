/*
 * Describes saved hardware as records (interfaces holding sensors and outputs, sensors holding
 * measurements, accessories beside them) and pairs them with live objects through their mBestMatch
 * pointers. The matcher keeps interface and accessory records by saved id, asks an
 * IHardwareConstructor to make what still lacks a match, and passes saved-to-live pairs to a
 * ZHardwareMapper. In the creation pass accessories are settled before interfaces, because the
 * interface made for an accessory can also satisfy the interface record with the same id. Records
 * settled by creation are erased from the matcher's maps, while others stay there. Events tell
 * listeners about created interfaces and unsupported types.
 */
#pragma once

#include "blockcoding/ZHardwareMapper.h"

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Zelka/IInterface.h"
#include "Zelka/ZelkaCollections.h"

#include <QString>
#include <QVector>

#include <map>
#include <vector>

class QDomElement;

// Payload of MatchError. The creation pass raises it with code 0 and the saved type when a record
// with outputs has no live match and its type is unsupported.
class ZHardwareMatcherErrorEventArgs : public ZEventArgs
{
public:
    ZHardwareMatcherErrorEventArgs(int code, ZData::InterfaceType::Enum type) : mErrorCode(code), mInterfaceType(type) {}
    int mErrorCode;
    ZData::InterfaceType::Enum mInterfaceType;
};

// Payload of MatchCreate. The creation pass raises it as soon as the interface exists, before
// missing outputs are made and before the record is mapped, so a listener must not rely on either.
class ZHardwareMatcherCreateEventArgs : public ZEventArgs
{
public:
    ZHardwareMatcherCreateEventArgs(int code, ZData::InterfaceType::Enum type, const ExperimentUID& id)
        : mCode(code), mInterfaceType(type), mInterfaceEUID(id)
    {
    }
    int mCode;
    ZData::InterfaceType::Enum mInterfaceType;
    // Id of the live interface just made, not of the saved record it stands in for.
    ExperimentUID mInterfaceEUID;
};

class ZHardwareMatcherRenameEventArgs : public ZEventArgs
{
public:
    ZHardwareMatcherRenameEventArgs(const QString& oldName, const QString& newName)
        : mOldName(oldName), mNewName(newName)
    {
    }
    QString mOldName;
    QString mNewName;
};

// One saved measurement of a saved sensor.
class ZHWMFindSensorMeasInfo
{
public:
    ZHWMFindSensorMeasInfo() = default;
    explicit ZHWMFindSensorMeasInfo(const QDomElement& element);

    int FindIndexOfMeasurementMatch(Zelka::MeasurementCollection& measurements);
    void MapEUIDToBestMatchInfo(ZHardwareMapper& mapper, bool created);
    // Forgets the live measurement without deleting it.
    void ClearBestMatch() { mBestMatch = nullptr; }

    ExperimentUID mEUID;
    int mID = 0;
    Zelka::IMeasurement* mBestMatch = nullptr;
};

// One saved sensor.
class ZHWMFindSensorInfo
{
public:
    ZHWMFindSensorInfo() = default;
    explicit ZHWMFindSensorInfo(const QDomElement& element);

    bool AddSensorMeasurementToFind(const ZHWMFindSensorMeasInfo& measurement);
    // A negative result means no match. The creation code removes the returned index from the same
    // collection straight away, so that two records cannot claim one live sensor.
    int FindIndexOfSensorMatch(Zelka::SensorCollection& sensors, bool checkChannel);
    bool MapSensorMeasurements(Zelka::ISensor* sensor);
    void MapEUIDToBestMatchInfo(ZHardwareMapper& mapper, Zelka::SensorCollection& candidates, bool created);
    void ClearBestMatch();
    // The channel argument decides where the sensor goes and may differ from mChannel, which stays
    // as saved.
    Zelka::ISensor* CreateSensor(Zelka::IInterface* hardwareInterface, IHardwareConstructor* constructor,
                                 ZHardwareMapper& mapper, int channel);

    ExperimentUID mEUID;
    int mID = 0;
    // Looked up among the live channel ids during creation. A value that none of the collected
    // channels has leads to a sensor created without an interface.
    int mChannel = -1;
    std::vector<ZHWMFindSensorMeasInfo> mMeasurementsToFind;
    // Null marks the record as unmatched; the creation passes test this pointer to decide what
    // still has to be made.
    Zelka::ISensor* mBestMatch = nullptr;
};

// One saved output.
class ZHWMFindOutputInfo
{
public:
    ZHWMFindOutputInfo() = default;
    explicit ZHWMFindOutputInfo(const QDomElement& element);

    bool OutputMatches(Zelka::IOutput* output) const;
    int FindIndexOfOutputMatch(Zelka::OutputCollection& outputs);
    void MapEUIDToBestMatchInfo(ZHardwareMapper& mapper, bool created);
    void ClearBestMatch() { mBestMatch = nullptr; }
    // Returns the new output without storing it in mBestMatch, so pairing it with this record is a
    // separate step.
    Zelka::IOutput* CreateOutput(Zelka::IInterface* hardwareInterface, IHardwareConstructor* constructor);

    ExperimentUID mEUID;
    // The empty braces zero the value, so a default-built record does not hold an indeterminate
    // type.
    Zelka::OutputDeviceType::Enum mID{};
    int mChannel = -1;
    Zelka::IOutput* mBestMatch = nullptr;
};

// One saved interface with its sensors and outputs.
class ZHWMFindInterfaceInfo
{
public:
    ZHWMFindInterfaceInfo() = default;
    explicit ZHWMFindInterfaceInfo(const QDomElement& element);

    bool AddSensorToFind(const ZHWMFindSensorInfo& sensor);
    int FindSensorIndex(const ExperimentUID& id) const;
    bool AddSensorMeasurementToFind(const ExperimentUID& sensor, const ZHWMFindSensorMeasInfo& measurement);
    bool AddOutputToFind(const ZHWMFindOutputInfo& output);

    bool IsInterfaceAnExactMatch(Zelka::IInterface* hardwareInterface) const;
    bool IsInterfaceAndOutputsAnExactMatch(Zelka::IInterface* hardwareInterface);
    bool IsInterfaceAndSensorsAndOutputsAnExactMatch(Zelka::IInterface* hardwareInterface);
    bool ValidateInterfaceOutputs(Zelka::IInterface* hardwareInterface);
    bool ValidateInterfaceSensorsAndMeasurements(Zelka::IInterface* hardwareInterface);
    int FindIndexOfInterfaceExactMatch(Zelka::InterfaceCollection& candidates);
    int FindIndexOfInterfaceCloseMatch(Zelka::InterfaceCollection& candidates, bool& allMatched);
    int FindIndexOfInterfaceBestMatch(Zelka::InterfaceCollection& candidates);
    int CalculateMatchingScore(Zelka::IInterface* hardwareInterface, int& sensorsMatched, int& outputsMatched);
    bool IsFindSensorChannelUsedByOtherSensor(Zelka::IInterface* hardwareInterface) const;
    bool HasAllSensorsMatched() const;
    bool HasAllOutputsMatched() const;
    void ClearBestMatch();
    void MapEUIDToBestMatchInfo(ZHardwareMapper& mapper, Zelka::SensorCollection& candidates, bool created);
    void AddOutputsToArray(QVector<ExperimentUID>& ids) const;
    static int NumAvailableSensorSlots(Zelka::IInterface* hardwareInterface);
    static int NumAvailableOutputSlots(Zelka::IInterface* hardwareInterface);

    // Creation of what is missing.
    int SearchInterfaceForMatchingSensors(Zelka::SensorCollection& sensors, int& remaining);
    int SearchInterfaceForMatchingSensorsPostCreation(Zelka::IInterface* hardwareInterface);
    Zelka::IInterface* CreateInterface(IHardwareConstructor* constructor, ZHardwareMapper& mapper);
    // Works on mBestMatch, which should be set first: with null there are no channels to use and
    // the sensors are created without an interface.
    int CreateMissingInterfaceSensors(IHardwareConstructor* constructor, ZHardwareMapper& mapper);
    using ChannelMap = std::map<int, Zelka::IInterfaceChannel*>;
    // Adds to the maps without clearing them. Pass empty ones, since entries already present count
    // towards the size limits.
    void FindSensorInterfaceChannels(Zelka::IInterface* hardwareInterface, ChannelMap& digital, ChannelMap& analog,
                                     ChannelMap& wired) const;
    static int FindAvailableChannelIndex(const ChannelMap& channels);
    int CreateMissingInterfaceOutputs(IHardwareConstructor* constructor);

    ExperimentUID mEUID;
    ZData::InterfaceType::Enum mType{};
    ZData::InterfaceSubType::Enum mSubType{};
    std::vector<ZHWMFindSensorInfo> mSensorsToFind;
    std::vector<ZHWMFindOutputInfo> mOutputsToFind;
    Zelka::IInterface* mBestMatch = nullptr;
};

// One saved accessory: the interface that carried it.
class ZHWMFindAccessoryInfo
{
public:
    ZHWMFindAccessoryInfo() = default;
    explicit ZHWMFindAccessoryInfo(const QDomElement& element);

    int FindIndexOfAccessoryExactMatch(Zelka::InterfaceCollection& candidates);
    int FindIndexOfAccessoryBestMatch(Zelka::InterfaceCollection& candidates, int& score);
    void MapEUIDToBestMatchInfo(ZHardwareMapper& mapper, bool created);
    Zelka::IInterface* CreateAccessory(IHardwareConstructor* constructor);
    Zelka::IInterface* CreateAccessoryIfNecessary(Zelka::IInterface* hardwareInterface,
                                                  IHardwareConstructor* constructor);

    ExperimentUID mEUID;
    ZData::InterfaceType::Enum mType{};
    ZData::InterfaceSubType::Enum mSubType{};
    Zelka::AccessoryDeviceType::Enum mAccessoryDeviceType{};
    // May be a live interface handed in or one that CreateAccessory made. It is kept even if
    // adding the accessory then fails, so a retry does not make a second interface.
    Zelka::IInterface* mBestMatch = nullptr;
};

// Finds live hardware for a described set (exact, close and best passes) and
// creates what is missing; every find goes into a mapper.
class ZHardwareMatcher
{
public:
    // Holds one record per saved id; the comparator supplies the ordering that std::map needs.
    template <typename T>
    using Map = std::map<ExperimentUID, T, ExperimentUIDLess>;

    ZHardwareMatcher() = default;
    virtual ~ZHardwareMatcher() = default;

    ZEvent<ZHardwareMatcher&, const ZHardwareMatcherErrorEventArgs&> MatchError;
    ZEvent<ZHardwareMatcher&, const ZHardwareMatcherCreateEventArgs&> MatchCreate;
    ZEvent<ZHardwareMatcher&, const ZHardwareMatcherRenameEventArgs&> MatchRename;

    void Reset();
    // Appends without a duplicate check. Call it before the creation pass, which consults
    // IsUnsupported for the interface records.
    void AddUnsupportedInterfaceType(ZData::InterfaceType::Enum type) { mUnsupportedInterfaceTypes.push_back(type); }
    // Adds one wanted interface by hand; nothing does so today.
    bool AddInterfaceToFind(ExperimentUID id, ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype);
    // Adds one wanted accessory by hand; nothing does so today.
    bool AddAccessoryToFind(ExperimentUID id, ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype,
                            Zelka::AccessoryDeviceType::Enum accessory);
    // Offered with the matcher's interface; nothing here asks for them yet.
    bool AddSensorToFind(ExperimentUID interfaceID, ExperimentUID sensorID, int sensor, int channel);
    bool AddOutputToFind(ExperimentUID interfaceID, ExperimentUID outputID, Zelka::OutputDeviceType::Enum type,
                         int channel);
    void ReadRequestedHardware(const QDomElement& element);
    int FindMatchingHardware(ZHardwareMapper& mapper);
    int SearchForExactMatch(Zelka::InterfaceCollection& interfaces, Zelka::SensorCollection& sensors,
                            ZHardwareMapper& mapper);
    int SearchForCloseMatch(Zelka::InterfaceCollection& interfaces, Zelka::SensorCollection& sensors,
                            ZHardwareMapper& mapper);
    int SearchForBestMatch(Zelka::InterfaceCollection& interfaces, Zelka::SensorCollection& sensors,
                           ZHardwareMapper& mapper);
    // Both counters are reset on entry, even when no constructor is set. The result counts
    // accessory records settled and interfaces created, so an interface record settled along with
    // its accessory adds nothing extra.
    int CreateRemainingInterfaces(Zelka::InterfaceCollection& interfaces, Zelka::SensorCollection& sensors,
                                  ZHardwareMapper& mapper, int& sensorsCreated, int& outputsCreated);
    static int RemoveInterfaceSensorsFromList(Zelka::IInterface* hardwareInterface, Zelka::SensorCollection& sensors);

    // Hook for subclasses, called after MatchError. The record is still in mInterfacesToFind and
    // the caller is iterating over that map, so an override must not erase it.
    virtual void OnInterfaceUnsupported(ZHWMFindInterfaceInfo&) {}

    // Not deleted by the matcher, so it has to outlive the creation pass. Null turns creation off.
    IHardwareConstructor* mHardwareConstructor = nullptr;
    std::vector<ZData::InterfaceType::Enum> mUnsupportedInterfaceTypes;
    Map<ExperimentUID> mSensorInterfaceIDs;
    Map<ZHWMFindInterfaceInfo> mInterfacesToFind;
    Map<ZHWMFindAccessoryInfo> mAccessoriesToFind;

private:
    // Maps and removes the interface record of the accessory record's id when it has the live type and sub-type.
    void SettleInterfaceOfAccessory(const ExperimentUID& id, Zelka::IInterface* live, Zelka::SensorCollection& sensors,
                                    ZHardwareMapper& mapper);
    bool IsUnsupported(ZData::InterfaceType::Enum type) const;
};
