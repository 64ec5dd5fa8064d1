/*
 * Joins three flows that meet in one object on the data-engine thread. Page requests carry a
 * function code, and a table pairs codes with member functions of one common signature that write
 * their answer into a JSON value. Repository, hardware and import events arrive at the handlers
 * that the constructor subscribes, and the send methods take the names of the page events to
 * raise. Lua programs go to a separate thread object, which the view model creates and deletes.
 * The workspace text, images, sprites and execution switch pass to and from the workbook through
 * Save and Open; the rest of the state isn't written there.
 */
#pragma once

#include "viewmodels/ViewModelBase.h"

#include "blockcoding/LuaThread.h"
#include "blockcoding/BlocklyXMLExportImportHelper.h"
#include "blockcoding/ZHardwareMapper.h"

#include "Enumerations/ZInterfaceType.h"
#include "Zelka/ZelkaCollections.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

namespace ZData {
// Forward declarations are enough, since this header uses these types only through pointers and
// references. Code that calls their members has to include the full definitions.
class IDataSource;
class IRepository;
class ZDataSourceEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceUndeletedEventArgs;
class ZDataSetUndeletedEventArgs;
class ZNameChangedEventArgs;
class ZUnitChangedEventArgs;
} // namespace ZData

namespace Zelka {
// The same holds for these types. The output and interface collections are held and returned by
// value, so their header is included above.
class AccessoryChangedEventArgs;
class IHardwareAsset;
class IInterface;
class IOutput;
class ISensor;
class IZelka;
class InterfaceEventArgs;
class InterfaceRemovedEventArgs;
class OutputChangedEventArgs;
class SensorEventArgs;
class TorvucodeStatusChangedEventArgs;
} // namespace Zelka

// The block-coding page's request functions: its "Function" codes.
enum class SenseAndControlViewModelFunction : int
{
    // The numbers are the contract with the page, so each is written out. A new function needs an
    // unused number, and an existing one must keep its own.
    DescribeHardwareAndMeasurements = 0,
    CreateTextCodeOutput = 1,
    WriteTextCodeOutputValue = 2,
    CreateNumericCodeOutput = 3,
    WriteNumericCodeOutputValue = 4,
    RenameCodeOutput = 5,
    RemoveDataSource = 6,
    GetCodeAddInCatalogue = 7,
    AddMeasurementReference = 8,
    RemoveMeasurementReference = 9,
    AddSensorReference = 10,
    RemoveSensorReference = 11,
    AddOutputReference = 12,
    RemoveOutputReference = 13,
    AddAccessoryReference = 14,
    RemoveAccessoryReference = 15,
    AddInterfaceReference = 16,
    RemoveInterfaceReference = 17,
    AddStepperReferences = 18,
    RemoveStepperReferences = 19,
    AddReferenceAtHalfPortIndex = 20,
    RemoveReferenceAtHalfPortIndex = 21,
    AddReferenceAtPortIndex = 22,
    RemoveReferenceAtPortIndex = 23,
    RunLuaProgram = 24,
    StopLuaProgram = 25,
    StoreWorkspaceText = 26,
    FetchWorkspaceText = 27,
    CopyBlocks = 28,
    PasteBlocks = 29,
    PrepareExport = 30,
    ExportToFile = 31,
    CheckFileBeforeImport = 32,
    ImportFile = 33,
    ResolveVariableConflict = 34,
    GetImportedBlockIds = 35,
    IgnoreHardwareErrors = 36,
    SetExecutionSwitch = 37,
    GetExecutionSwitch = 38,
    ReadMeasurementValue = 39,
    SetOutputVoltage = 40,
    SetOutputFrequency = 41,
    SetOutputWaveform = 42,
    EnableOutput = 43,
    ZeroSensor = 44,
    FireLobrex = 45,
    SetPrognaLED = 46,
    SetPrognaLEDsFromCoordinates = 47,
    SetPrognaLEDsFromBitSet = 48,
    SetPrognaColorLED = 49,
    ExecuteActunaScript = 50,
    SetActunaServo = 51,
    SetActunaDualStepper = 52,
    SetActunaDCMotor = 53,
    SetActunaSignalOutput = 54,
    SetActunaGrowLight = 55,
    NoDeviceCommand = 56,
    UploadDeviceScript = 57,
    StartOrStopDeviceScript = 58,
    ClearDeviceScript = 59,
    AddImage = 60,
    // The numbering has gaps: 61, 63 and 64 have no enumerator. A value inside the range 0 to 67
    // is therefore not necessarily a known function.
    GetImages = 62,
    AddSprite = 65,
    AddGroupSprite = 66,
    GetSprites = 67
};

// The block-coding page's partner in the core (view-model kind 15): it keeps
// the page's workspace text, images, sprites and execution switch in the
// workbook, runs the page's Lua programs on its own Lua thread, writes and
// reads block-program files, answers the page's "Function" codes 0 to 67 and
// keeps the page's palette in step with "Blockly..." page events. Lives on the
// data-engine thread; every request and handler runs there.
class SenseAndControlViewModel : public ViewModelBase
{
public:
    using Allocator = rapidjson::Document::AllocatorType;
    using Sprite = QPair<QString, qint64>;

    // May hold the calling thread for up to ten seconds while the Lua interpreter starts.
    // Construction finishes even if it hasn't started by then.
    explicit SenseAndControlViewModel(ExperimentUID id);
    // Deletes the Lua thread before the members are destroyed, then takes back the two
    // import-helper subscriptions.
    ~SenseAndControlViewModel() override;

    void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) override;
    // One "XTagSenseAndControl" child of the view model's element.
    void Save(QDomElement& element) override;
    // Replaces the workspace text, unpins its comments and appends the stored images and sprites
    // to the lists. It doesn't empty the lists first, so a second call on the same object would
    // add the entries again. Without the section nothing changes.
    void Open(QDomElement& element) override;
    void OnDataSetAdded(ZData::IDataMeasurement& measurement, ZData::ZDataSetAddedEventArgs& args) override;
    void OnDataSetDeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetDeletedEventArgs& args) override;

    // Unpins every comment of the workspace text (pinned="true" becomes pinned="false").
    void HideCommentsViaModifyingBlocklyString();

    // ---- program runs, code outputs and references ----
    bool StartLua(QString& program);
    void StopLua(rapidjson::Value& result, Allocator& allocator);
    // The new measurement's id as text; empty when nothing was made.
    QString CreateTextMeasurement(const QString& name);
    // The id comes back as text, the form in which the write, rename and remove methods below take
    // it.
    QString CreateNumericMeasurement(const QString& name);
    void WriteTextMeasurementValue(const QString& idText, const QString& text);
    // The parameter is named for milliseconds, while WriteNumericValueArgs::mTime counts seconds.
    // A time of 1.5 there corresponds to 1500 here.
    void WriteNumericMeasurementValue(const QString& idText, double value, double timeMs);
    bool RenameCodeOutputMeasurement(const QString& idText, const QString& name);
    bool RemoveCodeOutputMeasurement(const QString& idText);
    // True when the object was found and its reference changed.
    bool ModifyMeasurementReferenceCount(const ExperimentUID& id, bool add);
    // This method and its measurement, output, accessory and interface counterparts share one
    // signature, because ModifyReference takes any of them as a member pointer. A change to one
    // parameter list has to be made in all five.
    bool ModifySensorReferenceCount(const ExperimentUID& id, bool add);
    bool ModifyOutputReferenceCount(const ExperimentUID& id, bool add);
    bool ModifyAccessoryReferenceCount(const ExperimentUID& id, bool add);
    bool ModifyInterfaceReferenceCount(const ExperimentUID& id, bool add);
    // Takes the asset itself instead of an id and is static, so it can't be passed to
    // ModifyReference like the methods above.
    static bool ModifyHardwareAssetReferenceCount(Zelka::IHardwareAsset* asset, bool add);
    // The first channel of the interface whose port index is port decides.
    static Zelka::IHardwareAsset* GetStepperAssetInInterfaceChannel(const QString& interfaceIdText, int port);
    static Zelka::IHardwareAsset* GetAssetInInterfaceChannel(const QString& interfaceIdText, int port);
    // The validators return a LuaThread error code and hand the object back through out. NoError
    // is 0, so a result tested as a condition is true on failure, the reverse of the bool methods
    // above.
    static LuaThread::Error ValidateMeasurement(const ExperimentUID& id, ZData::IDataMeasurement** out);
    static LuaThread::Error ValidateSensor(const ExperimentUID& id, Zelka::ISensor** out);
    static LuaThread::Error ValidateOutput(const ExperimentUID& id, Zelka::IOutput** out);
    // Takes the interface type as well as the id, unlike the other three validators.
    static LuaThread::Error ValidateInterface(const ExperimentUID& id, ZData::InterfaceType::Enum type,
                                              Zelka::IInterface** out);

    // ---- device scripts ----
    // The assembled text, after the ten header bytes when withHeader; out is untouched on failure.
    static bool AssembleTorvucode(bool withHeader, const QString& text, QVector<unsigned char>& out);
    // A grow-light colour level of the page's 0..10 scale, inverted for the device.
    static int GrowLightLevel(int value);

    // ---- add-ins, images and sprites ----
    bool GetCategorizedTorvuAddInsAsJSON(rapidjson::Value& result, Allocator& allocator);
    // Arrays and copied strings placed in result need the allocator that is passed along, because
    // a rapidjson value doesn't keep one itself. It has to be the allocator of the document that
    // will own the result.
    void GetImages(rapidjson::Value& result, Allocator& allocator);
    void GetSprites(rapidjson::Value& result, Allocator& allocator);
    // The workbook's images folder, ending with "/".
    static QString ImagesFolder();
    // A name without folders: not empty, no "/" or "\", not "." or "..".
    static bool IsPlainFileName(const QString& name);

    // ---- descriptions ----
    void GetSensorsAndMeasurements(rapidjson::Value& result, Allocator& allocator);
    QString BuildMeasurementInfo(ZData::IDataSource* source);
    // A static method with two results: the text is returned and count is set through the
    // reference.
    static QString BuildDataSetListInfo(ZData::IDataMeasurement* measurement, int& count);
    // Three ints of the same type are passed by reference, so swapped arguments still compile. The
    // order is measurement, sensor, channel index.
    static bool GetMeasurementSensorAndChannelInfo(ZData::IDataSource* source, int& measurementID, int& sensorID,
                                                   int& channelIndex);
    // The caller decides whether the name is qualified. HasPeersOfType and OutputPeers::duplicate
    // supply that decision for devices and outputs.
    static QString BuildSensorArgs(Zelka::ISensor* sensor, bool qualified);
    static bool GetSensorRequiresQualifiedName(Zelka::ISensor* sensor);
    static QString BuildOutputArgs(Zelka::IOutput* output, Zelka::IInterface* hardwareInterface, bool details,
                                   bool qualified);
    static bool FoundDuplicateOutputs(const Zelka::OutputCollection& outputs,
                                      const Zelka::InterfaceCollection& interfaces);
    static QString BuildOutputFrequencyRangeString(Zelka::IOutput* output);
    // Returns the waveform list and hands the default back through the second parameter.
    static QString BuildOutputWaveformsString(Zelka::IOutput* output, QString& defaultWaveform);
    static QString BuildInterfaceName(Zelka::IInterface* hardwareInterface, bool qualified);
    static QString BuildInterfaceArgs(Zelka::IInterface* hardwareInterface, bool qualified);
    static Zelka::InterfaceCollection GetInterfacesOfType(Zelka::IInterface* leftOut, ZData::InterfaceType::Enum type);
    static Zelka::InterfaceCollection GetPrognaInterfaces(Zelka::IInterface* leftOut);
    static int GetActunaConfigurationFlags(Zelka::IInterface* hardwareInterface);
    static QString BuildStringArrayArg(const QStringList& strings);
    // The constructor attaches handlers to an existing source only when this accepts its type. It
    // takes an int, so callers cast the enum.
    static bool SupportsDataSourceTypeForReadWrite(int type);
    static bool SupportsDataSourceTypeForUnitChange(int type);
    // The launcher accessory's name on the cart.
    static QString BuildAccessoryName(Zelka::IInterface* hardwareInterface);
    // Whether other devices of its type are there, so that its name is qualified.
    static bool HasPeersOfType(Zelka::IInterface* hardwareInterface);
    // The outputs of one device type with their devices, and whether they
    // take qualified names.
    struct OutputPeers
    {
        // Both collections belong to the struct itself, so a caller can go on using them after
        // FindOutputPeers has returned.
        Zelka::OutputCollection same;
        Zelka::InterfaceCollection owners;
        // Starts as false, so names stay unqualified unless a duplicate is found.
        bool duplicate = false;
    };
    // False for an output the page does not follow.
    static bool FindOutputPeers(const Zelka::IOutput& output, OutputPeers& peers);

    // ---- page events ----
    void OnDataSourceAdded(ZData::IRepository& repository, ZData::ZDataSourceEventArgs& args);
    // The three data-source handlers each have their own argument type, and SubscribeEvents spells
    // out a matching delegate for each. A changed signature has to be changed there too.
    void OnDataSourceDeleted(ZData::IRepository& repository, ZData::ZDataSourceDeletedEventArgs& args);
    void OnDataSourceUndeleted(ZData::IRepository& repository, ZData::ZDataSourceUndeletedEventArgs& args);
    // SubscribeEvents doesn't attach this handler or those down to OnDataSetRenamed. Their senders
    // are single sources or measurements, not the repository, so they have to be attached object
    // by object.
    void OnDataSourceNameChanged(ZData::IDataSource& source, ZData::ZNameChangedEventArgs& args);
    void OnBaseUnitChanged(ZData::IDataSource& source, ZData::ZUnitChangedEventArgs& args);
    // Takes the source alone, so it doesn't fit the two-argument delegate used for the repository
    // and hardware events.
    void OnQualifierNameChanged(ZData::IDataSource& source);
    void OnDataSetUndeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetUndeletedEventArgs& args);
    // Has the same signature as OnDataSetUndeleted, argument type included. The compiler therefore
    // can't tell if the two are exchanged when subscribing.
    void OnDataSetRenamed(ZData::IDataMeasurement& measurement, ZData::ZDataSetUndeletedEventArgs& args);
    // Shares its signature with the connected, disconnected and name-changed handlers, so each has
    // to be matched to its event by hand in SubscribeEvents. Removal differs in its argument type.
    void OnInterfaceAdded(Zelka::IZelka& hardware, Zelka::InterfaceEventArgs& args);
    void OnInterfaceRemoved(Zelka::IZelka& hardware, Zelka::InterfaceRemovedEventArgs& args);
    void OnInterfaceConnected(Zelka::IZelka& hardware, Zelka::InterfaceEventArgs& args);
    void OnInterfaceDisconnected(Zelka::IZelka& hardware, Zelka::InterfaceEventArgs& args);
    void OnInterfaceIDNameChanged(Zelka::IZelka& hardware, Zelka::InterfaceEventArgs& args);
    // The six sensor handlers have one signature and are told apart only by the event each is
    // subscribed to.
    void OnSensorAdded(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnSensorRemoved(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnSensorConnected(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnChannelIDNameChanged(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnSensorTurnedOn(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnSensorTurnedOff(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    // The output handlers receive the output itself as sender; the hardware object isn't passed
    // in.
    void OnOutputAdded(Zelka::IOutput& output, Zelka::OutputChangedEventArgs& args);
    void OnOutputRemoved(Zelka::IOutput& output, Zelka::OutputChangedEventArgs& args);
    void OnOutputChanged(Zelka::IOutput& output, Zelka::OutputChangedEventArgs& args);
    void OnOutputIDNameChanged(Zelka::IOutput& output, Zelka::OutputChangedEventArgs& args);
    void OnAccessoryAdded(Zelka::IZelka& hardware, Zelka::AccessoryChangedEventArgs& args);
    void OnAccessoryRemoved(Zelka::IZelka& hardware, Zelka::AccessoryChangedEventArgs& args);
    void OnAccessoryIDNameChanged(Zelka::IZelka& hardware, Zelka::AccessoryChangedEventArgs& args);
    void OnTorvucodeStatusChanged(Zelka::IZelka& hardware, Zelka::TorvucodeStatusChangedEventArgs& args);
    // The import matcher's events pass their arguments as const, unlike the repository and
    // hardware events. This handler and the next are subscribed in the constructor and
    // unsubscribed in the destructor.
    void OnMatchError(ZHardwareMatcher& matcher, const ZHardwareMatcherErrorEventArgs& args);
    void OnMatchRename(ZHardwareMatcher& matcher, const ZHardwareMatcherRenameEventArgs& args);

    // The constructor calls this for sources that existed before it subscribed. It checks for null
    // and for a supported type first, so the call here gets a source that passed both.
    void AddDataSourceEventHandlers(ZData::IDataSource* source);
    void HandleNameChange(ZData::IDataSource* source);
    // Only for a user-entered measurement.
    void UpdateUEDDataSetList(ZData::IDataMeasurement& measurement, bool force);
    // A sensor turned on or off: zeroed for one that zeroes on start, then
    // measurement for each of its measurements.
    void SendSensorPowerMessages(Zelka::ISensor* sensor, const QString& zeroed, const QString& measurement,
                                 bool turnedOff);
    // Takes two event names, one for the interface that was added and one for others whose names
    // change with it. The removed counterpart below has the same pair.
    void SendInterfaceAddedMessage(Zelka::IInterface* hardwareInterface, const QString& added, const QString& renamed);
    void SendInterfaceRemovedMessage(Zelka::IInterface* hardwareInterface, const QString& removed,
                                     const QString& renamed);
    void SendAccessoryNamedMessage(const QString& event, Zelka::IInterface* accessory);
    // A followed output's event, its name qualified where others share its
    // type; false, raising nothing, for an output the page does not follow.
    bool SendOutputMessage(const QString& event, Zelka::IOutput& output, Zelka::IInterface* owner,
                           OutputPeers& peers);
    void SendActunaConfigChangedMessage(Zelka::IInterface* hardwareInterface);
    void SendActunaStatusChangedMessage(Zelka::IInterface* hardwareInterface);
    // The two collections have the types of OutputPeers::same and OutputPeers::owners, so the
    // result of FindOutputPeers can be passed on directly.
    void RenameOutputs(const Zelka::OutputCollection& outputs, const Zelka::InterfaceCollection& interfaces,
                       Zelka::IOutput* leftOut);
    void QualifyDuplicateSensors(Zelka::IZelka* hardware, Zelka::ISensor* sensor);
    void SendImportRenameEvent();

    // Read access for the tests.
    LuaThread* GetLuaThread() const { return mLuaThread; }
    // This and the list getters return references to the live members, so a held reference shows
    // later changes and must not outlive the view model.
    const QString& GetBlocklyXML() const { return mBlocklyXML; }
    bool IsExecutionEnabled() const { return mExecutionEnabled; }
    // Reports the view model's own flag. LuaThread::IsRunning reports a separate one kept by the
    // thread object, and the two need not change at the same moment.
    bool IsLuaRunning() const { return mLuaRunning; }
    const QList<QString>& GetImageList() const { return mImages; }
    const QList<Sprite>& GetSpriteList() const { return mSprites; }
    const QList<Sprite>& GetGroupSpriteList() const { return mGroupSprites; }
    // Unlike its neighbours this hands out a changeable reference, so a caller can alter the state
    // of the import.
    BlocklyXMLExportImportHelper& GetImportHelper() { return mImportHelper; }
    const QStringList& GetImportOldNames() const { return mImportOldNames; }
    const QStringList& GetImportNewNames() const { return mImportNewNames; }

    // The interface types block programs cannot use, in the order the matcher is given them.
    static const int kUnsupportedInterfaceTypes[6];

private:
    // A code's request: false when a parameter is missing or of another JSON type than the code takes.
    using Request = bool (SenseAndControlViewModel::*)(const rapidjson::Value& params, rapidjson::Value& result,
                                                       Allocator& allocator);
    // One row of the function table: a code and the member function that serves it. The pointer
    // carries no object, so a call needs one, as in (this->*entry.request)(params, result,
    // allocator).
    struct FunctionEntry
    {
        SenseAndControlViewModelFunction function;
        Request request;
    };
    // Declared without a size, which the definition supplies. Its length can therefore be taken
    // with sizeof only where that definition is visible.
    static const FunctionEntry kFunctions[];

    // Takes a plain int, not the enum, because a request can carry a number that has no
    // enumerator, such as 61.
    bool Dispatch(int function, const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    // The handlers from here to HandleGetSprites keep the exact Request signature, even where one
    // has no use for a parameter; otherwise their addresses wouldn't fit the table. False reports
    // a missing or wrongly typed parameter, not a device or program failure.
    bool HandleDescribeHardwareAndMeasurements(const rapidjson::Value& params,
                                               rapidjson::Value& result, Allocator& allocator);
    bool HandleCreateTextCodeOutput(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleWriteTextCodeOutputValue(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleCreateNumericCodeOutput(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleWriteNumericCodeOutputValue(const rapidjson::Value& params,
                                           rapidjson::Value& result, Allocator& allocator);
    bool HandleRenameCodeOutput(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleRemoveDataSource(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleGetCodeAddInCatalogue(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleAddMeasurementReference(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleRemoveMeasurementReference(const rapidjson::Value& params,
                                          rapidjson::Value& result, Allocator& allocator);
    bool HandleAddSensorReference(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleRemoveSensorReference(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleAddOutputReference(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleRemoveOutputReference(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleAddAccessoryReference(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleRemoveAccessoryReference(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleAddInterfaceReference(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleRemoveInterfaceReference(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleAddStepperReferences(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleRemoveStepperReferences(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleAddReferenceAtHalfPortIndex(const rapidjson::Value& params,
                                           rapidjson::Value& result, Allocator& allocator);
    bool HandleRemoveReferenceAtHalfPortIndex(const rapidjson::Value& params,
                                              rapidjson::Value& result, Allocator& allocator);
    bool HandleAddReferenceAtPortIndex(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleRemoveReferenceAtPortIndex(const rapidjson::Value& params,
                                          rapidjson::Value& result, Allocator& allocator);
    bool HandleRunLuaProgram(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleStopLuaProgram(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleStoreWorkspaceText(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleFetchWorkspaceText(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleCopyBlocks(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandlePasteBlocks(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandlePrepareExport(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleExportToFile(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleCheckFileBeforeImport(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleImportFile(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleResolveVariableConflict(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleGetImportedBlockIds(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleIgnoreHardwareErrors(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleSetExecutionSwitch(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleGetExecutionSwitch(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleReadMeasurementValue(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleSetOutputVoltage(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleSetOutputFrequency(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleSetOutputWaveform(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleEnableOutput(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleZeroSensor(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleFireLobrex(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleSetPrognaLED(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleSetPrognaLEDsFromCoordinates(const rapidjson::Value& params,
                                            rapidjson::Value& result, Allocator& allocator);
    bool HandleSetPrognaLEDsFromBitSet(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleSetPrognaColorLED(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleExecuteActunaScript(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleSetActunaServo(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleSetActunaDualStepper(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleSetActunaDCMotor(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleSetActunaSignalOutput(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleSetActunaGrowLight(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleNoDeviceCommand(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleUploadDeviceScript(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleStartOrStopDeviceScript(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleClearDeviceScript(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleAddImage(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleGetImages(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleAddSprite(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleAddGroupSprite(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    bool HandleGetSprites(const rapidjson::Value& params, rapidjson::Value& result, Allocator& allocator);
    // The shared work of paired codes.
    bool CreateCodeOutputRequest(const rapidjson::Value& params, bool numeric, rapidjson::Value& result,
                                 Allocator& allocator);
    // One routine for the five kinds of reference: key names the parameter to read and modify
    // selects the method to call with the id. Steppers and ports are found through an interface id
    // and a port instead, so they have routines of their own below.
    bool ModifyReference(const rapidjson::Value& params, const char* key,
                         bool (SenseAndControlViewModel::*modify)(const ExperimentUID&, bool), bool add,
                         rapidjson::Value& result, Allocator& allocator);
    bool ModifyStepperReferences(const rapidjson::Value& params, bool add, rapidjson::Value& result,
                                 Allocator& allocator);
    // Two flags give four combinations, one for each of the codes 20 to 23. Code 21, which removes
    // by half-port index, corresponds to halfPortIndex true and add false.
    bool ModifyReferenceAtPort(const rapidjson::Value& params, bool halfPortIndex, bool add, rapidjson::Value& result,
                               Allocator& allocator);
    // The flag chooses between the two levels of an output: true for voltage, false for frequency.
    bool SetOutputLevel(const rapidjson::Value& params, bool voltage, rapidjson::Value& result, Allocator& allocator);
    // The caller passes the list to extend, so sprites and group sprites share one routine while
    // staying in separate lists.
    bool AddSprite(const rapidjson::Value& params, QList<Sprite>& sprites, rapidjson::Value& result,
                   Allocator& allocator);
    // Codes 33 and 34 after the import or the resolution: the conflict or the workspace to show.
    void WriteImportResult(const QString& xml, rapidjson::Value& result, Allocator& allocator);
    void WriteImportedBlockIds(rapidjson::Value& result, Allocator& allocator);
    // Called early in the constructor, before existing sources are hooked up and before the Lua
    // thread exists. A handler that can run that early would find mLuaThread still null.
    void SubscribeEvents();

    // Owned by this object through a plain pointer: created last in the constructor and deleted
    // first in the destructor. Execute returns at once, while SendLuaInterrupt blocks its caller
    // until the Lua thread has finished its work.
    LuaThread* mLuaThread = nullptr;
    // The workspace as Blockly XML, stored in the workbook as one attribute. Open unpins its
    // comments, so the text can differ from what was stored.
    QString mBlocklyXML;
    // Kept apart from mBlocklyXML and not written by Save, so it is gone once the workbook is
    // closed.
    QString mExportBlocklyXML;
    BlocklyXMLExportImportHelper mExportHelper;
    BlocklyXMLExportImportHelper mImportHelper;
    // The import helper holds a pointer to this member, which is declared after it. Members are
    // destroyed in reverse order, so this one goes first and the helper must not use the pointer
    // in its own destructor.
    BlocklyXMLHardwareConstructor mHardwareConstructor;
    // Starts enabled and stays so when a workbook has no block-coding section.
    bool mExecutionEnabled = true;
    // A plain bool without a lock, which is enough while it is used on the data-engine thread
    // alone. The Lua thread must not touch it.
    bool mLuaRunning = false;
    // The two name lists belong to an import and aren't written to the workbook.
    QStringList mImportOldNames;
    QStringList mImportNewNames;
    // File names, not paths or picture data. Save writes one element for each entry in list order,
    // repeated names included.
    QList<QString> mImages;
    // Pairs of name and id. Neither loading nor saving checks for repeated ids, and an unreadable
    // id loads as 0, so an id alone may not identify an entry.
    QList<Sprite> mSprites;
    // Has the same form as mSprites but goes into a container of its own, so the two lists stay
    // apart when the workbook is opened again.
    QList<Sprite> mGroupSprites;
};
