// Program runs, code outputs, references on the hardware the blocks use,
// measurement reads, and the checks every direct device command makes first.
#include "blockcoding/SenseAndControlViewModel.h"

#include "Enumerations/ZSensorID.h"
#include "JSON/JSONHelper.h"
#include "blockcoding/LuaBridge.h"
#include "request/ParamReader.h"

#include "Adapters/ZUnitConverter.h"
#include "DataSets/IDataRead.h"
#include "Enumerations/ZDataKinds.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/ZDataSourceTypes.h"
#include "Values/ZDataValue.h"
#include "Zelka/IHardwareAccessory.h"
#include "Zelka/IHardwareAsset.h"
#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"
#include "Zelka/InterfaceEventArgs.h"

#include <limits>

namespace {

using Allocator = SenseAndControlViewModel::Allocator;
using Self = SenseAndControlViewModel;

// These interface and channel types are kept as plain int, so the comparisons below cast the enum
// value a getter returns to int first.
constexpr int kPrognaType = ZData::InterfaceType::WirelessProgna;
constexpr int kActunaType = ZData::InterfaceType::WirelessActuna;
constexpr int kOutputChannel = Zelka::ChannelType::Output;
constexpr int kLauncherAccessory = 2;
constexpr int kRunGroup = 1;
// A measurement whose default unit is this value is read back unconverted, just as with a default
// unit of -1; see HandleReadMeasurementValue.
constexpr int kCustomUnit = 0x8000;

// Without a repository the answer is false, so false alone doesn't mean a measurement can be
// created. CreateCodeOutput tests the repository for itself before it asks.
bool IsNameTaken(const QString& name)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository && repository->CheckDuplicateMeasurementName(name, ZData::NamingConventionID::LongName);
}

// Returns the new measurement's id as text in braces. An empty string stands for every failure: no
// repository, an empty name, a name already in use, or a token that carries a null id.
QString CreateCodeOutput(const QString& name, ZData::DataType::Enum dataType,
                         ZData::IndependentVariableType::Enum variables)
{
    ZData::IRepository* repository = ZData::Repository();
    if (!repository || name.isEmpty() || IsNameTaken(name))
        return QString();
    // The same variable type goes in twice, and the id is a default-constructed one. The id to
    // hand out is therefore read back from the returned token.
    const ZDataToken token = repository->AddSenseAndControlMeasurement(name, dataType, variables, variables, ExperimentUID());
    const ExperimentUID id = token.GetDataSourceID();
    return id.isNull() ? QString() : id.toString(QUuid::WithBraces);
}

// The output channels of an interface and the output each holds.
template <typename Visit>
void ForEachOutputChannel(Zelka::IInterface* hardwareInterface, Visit visit)
{
    // Null channels, channels of another type and output channels with no output are skipped, so
    // the visitor may use both of its pointers without a null test. A return inside the visitor
    // ends only that one visit, not the walk.
    for (Zelka::IInterfaceChannel* channel : hardwareInterface->Channels()) {
        if (!channel || int(channel->GetChannelType()) != kOutputChannel)
            continue;
        if (Zelka::IOutput* output = channel->GetOutput())
            visit(channel, output);
    }
}

// The port is matched against the channel's own ID, not its position in the list. The first match
// wins, and the result is null when the hardware, the interface or the channel can't be found, so
// callers must test it.
Zelka::IInterfaceChannel* ChannelAtPort(const QString& interfaceIdText, int port)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IInterface* hardwareInterface = hardware ? hardware->GetInterface(ExperimentUID(interfaceIdText)) : nullptr;
    if (!hardwareInterface)
        return nullptr;
    for (Zelka::IInterfaceChannel* channel : hardwareInterface->Channels())
        if (channel && channel->GetChannelID() == port)
            return channel;
    return nullptr;
}

// Writes the yes-or-no outcome under the result key that most handlers here share. Program start,
// program stop and measurement reads report under other keys.
void Answer(rapidjson::Value& result, bool value, Allocator& allocator)
{
    JSONHelper::WriteBool(result, ViewModelBase::JSONKey_result, value, allocator);
}

} // namespace

// ---- requests ----

bool SenseAndControlViewModel::HandleCreateTextCodeOutput(const rapidjson::Value& params, rapidjson::Value& result,
                                                          Allocator& allocator)
{
    // Text and numeric creation share one path; the flag picks the data type and is echoed back
    // when the name is refused.
    return CreateCodeOutputRequest(params, false, result, allocator);
}

bool SenseAndControlViewModel::HandleCreateNumericCodeOutput(const rapidjson::Value& params,
                                                             rapidjson::Value& result, Allocator& allocator)
{
    return CreateCodeOutputRequest(params, true, result, allocator);
}

// False comes back only when the name parameter can't be read. A name already in use is still a
// handled request: it returns true with a false result, plus the numeric flag and the name, which
// tell the caller which creation was turned down.
bool SenseAndControlViewModel::CreateCodeOutputRequest(const rapidjson::Value& params, bool numeric,
                                                rapidjson::Value& result, Allocator& allocator)
{
    ParamReader read(params);
    QString name;
    if (!read.RequireString("name", name))
        return false;
    if (IsNameTaken(name)) {
        Answer(result, false, allocator);
        JSONHelper::WriteBool(result, JSONKey_numeric, numeric, allocator);
        JSONHelper::WriteQString(result, JSONKey_Name, name, allocator);
        return true;
    }
    if (numeric)
        CreateNumericMeasurement(name);
    else
        CreateTextMeasurement(name);
    Answer(result, true, allocator);
    return true;
}

// The value goes to the measurement through LuaThread, the class that also runs the programs. The
// result is true once both parameters were read and the write was passed on.
bool SenseAndControlViewModel::HandleWriteTextCodeOutputValue(const rapidjson::Value& params,
                                                              rapidjson::Value& result, Allocator& allocator)
{
    ParamReader read(params);
    QString id;
    QString value;
    if (!read.RequireString("measurementEUID", id) || !read.RequireString("value", value))
        return false;
    WriteTextMeasurementValue(id, value);
    Answer(result, true, allocator);
    return true;
}

// The time parameter is in milliseconds; WriteNumericMeasurementValue turns it into seconds.
bool SenseAndControlViewModel::HandleWriteNumericCodeOutputValue(const rapidjson::Value& params,
                                                                 rapidjson::Value& result, Allocator& allocator)
{
    ParamReader read(params);
    QString id;
    double value = 0.0;
    double time = 0.0;
    if (!read.RequireString("measurementEUID", id) || !read.RequireNumber("value", value)
        || !read.RequireNumber("time", time))
        return false;
    WriteNumericMeasurementValue(id, value, time);
    Answer(result, true, allocator);
    return true;
}

// The duplicate test has to come first, because RenameCodeOutputMeasurement sets the name without
// checking it. A refused rename reports the data type, id and name; an id that matches no
// measurement is reported as not numeric.
bool SenseAndControlViewModel::HandleRenameCodeOutput(const rapidjson::Value& params, rapidjson::Value& result,
                                                      Allocator& allocator)
{
    ParamReader read(params);
    QString id;
    QString name;
    if (!read.RequireString("euid", id) || !read.RequireString("name", name))
        return false;
    if (IsNameTaken(name)) {
        ZData::IRepository* repository = ZData::Repository();
        ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(ExperimentUID(id)) : nullptr;
        Answer(result, false, allocator);
        JSONHelper::WriteBool(result, JSONKey_numeric,
                              measurement && measurement->GetDataType() == ZData::DataType::Numeric, allocator);
        JSONHelper::WriteQString(result, JSONKey_MeasurementEUID, id, allocator);
        JSONHelper::WriteQString(result, JSONKey_Name, name, allocator);
        return true;
    }
    Answer(result, RenameCodeOutputMeasurement(id, name), allocator);
    return true;
}

bool SenseAndControlViewModel::HandleRemoveDataSource(const rapidjson::Value& params, rapidjson::Value& result,
                                                      Allocator& allocator)
{
    ParamReader read(params);
    QString id;
    if (!read.RequireString("euid", id))
        return false;
    Answer(result, RemoveCodeOutputMeasurement(id), allocator);
    return true;
}

// Shared body of the add and remove handlers whose target is named by a single id. The key says
// which parameter holds the id, and the member pointer says which kind of object to look up. An
// unknown id is not a failed request: the method returns true and the written result is false.
bool SenseAndControlViewModel::ModifyReference(const rapidjson::Value& params, const char* key,
                                               bool (SenseAndControlViewModel::*modify)(const ExperimentUID&, bool),
                                               bool add, rapidjson::Value& result, Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    if (!read.RequireId(key, id))
        return false;
    Answer(result, (this->*modify)(id, add), allocator);
    return true;
}

bool SenseAndControlViewModel::HandleAddMeasurementReference(const rapidjson::Value& params,
                                                             rapidjson::Value& result, Allocator& allocator)
{
    // An add and its remove use the same key and method and differ only in the flag. Nothing here
    // pairs them or keeps a tally, so the caller has to send one remove for each add.
    return ModifyReference(params, "measurementEUID", &Self::ModifyMeasurementReferenceCount, true, result,
                           allocator);
}

bool SenseAndControlViewModel::HandleRemoveMeasurementReference(const rapidjson::Value& params,
                                                                rapidjson::Value& result, Allocator& allocator)
{
    return ModifyReference(params, "measurementEUID", &Self::ModifyMeasurementReferenceCount, false, result,
                           allocator);
}

bool SenseAndControlViewModel::HandleAddSensorReference(const rapidjson::Value& params, rapidjson::Value& result,
                                                        Allocator& allocator)
{
    return ModifyReference(params, "sensorEUID", &Self::ModifySensorReferenceCount, true, result, allocator);
}

bool SenseAndControlViewModel::HandleRemoveSensorReference(const rapidjson::Value& params, rapidjson::Value& result,
                                                           Allocator& allocator)
{
    return ModifyReference(params, "sensorEUID", &Self::ModifySensorReferenceCount, false, result, allocator);
}

bool SenseAndControlViewModel::HandleAddOutputReference(const rapidjson::Value& params, rapidjson::Value& result,
                                                        Allocator& allocator)
{
    return ModifyReference(params, "outputEUID", &Self::ModifyOutputReferenceCount, true, result, allocator);
}

bool SenseAndControlViewModel::HandleRemoveOutputReference(const rapidjson::Value& params, rapidjson::Value& result,
                                                           Allocator& allocator)
{
    return ModifyReference(params, "outputEUID", &Self::ModifyOutputReferenceCount, false, result, allocator);
}

bool SenseAndControlViewModel::HandleAddAccessoryReference(const rapidjson::Value& params, rapidjson::Value& result,
                                                           Allocator& allocator)
{
    return ModifyReference(params, "accessoryEUID", &Self::ModifyAccessoryReferenceCount, true, result, allocator);
}

bool SenseAndControlViewModel::HandleRemoveAccessoryReference(const rapidjson::Value& params,
                                                              rapidjson::Value& result, Allocator& allocator)
{
    return ModifyReference(params, "accessoryEUID", &Self::ModifyAccessoryReferenceCount, false, result, allocator);
}

bool SenseAndControlViewModel::HandleAddInterfaceReference(const rapidjson::Value& params, rapidjson::Value& result,
                                                           Allocator& allocator)
{
    return ModifyReference(params, "interfaceEUID", &Self::ModifyInterfaceReferenceCount, true, result, allocator);
}

bool SenseAndControlViewModel::HandleRemoveInterfaceReference(const rapidjson::Value& params,
                                                              rapidjson::Value& result, Allocator& allocator)
{
    return ModifyReference(params, "interfaceEUID", &Self::ModifyInterfaceReferenceCount, false, result, allocator);
}

bool SenseAndControlViewModel::HandleAddStepperReferences(const rapidjson::Value& params, rapidjson::Value& result,
                                                          Allocator& allocator)
{
    return ModifyStepperReferences(params, true, result, allocator);
}

bool SenseAndControlViewModel::HandleRemoveStepperReferences(const rapidjson::Value& params,
                                                             rapidjson::Value& result, Allocator& allocator)
{
    return ModifyStepperReferences(params, false, result, allocator);
}

// Takes the interface's id and changes the references of the motors on it, so the caller doesn't
// name the motors themselves. The result is true if at least one motor was found.
bool SenseAndControlViewModel::ModifyStepperReferences(const rapidjson::Value& params, bool add,
                                                       rapidjson::Value& result, Allocator& allocator)
{
    ParamReader read(params);
    QString id;
    if (!read.RequireString("interfaceEUID", id))
        return false;
    bool found = false;
    // Channel IDs 0 and 1 are tried. The modify call stands left of the || on purpose: with the
    // operands swapped, a motor found on port 0 would short-circuit the expression and the motor
    // on port 1 would keep its old count.
    for (int port = 0; port < 2; ++port)
        if (Zelka::IHardwareAsset* stepper = GetStepperAssetInInterfaceChannel(id, port))
            found = ModifyHardwareAssetReferenceCount(stepper, add) || found;
    Answer(result, found, allocator);
    return true;
}

bool SenseAndControlViewModel::HandleAddReferenceAtHalfPortIndex(const rapidjson::Value& params,
                                                                 rapidjson::Value& result, Allocator& allocator)
{
    return ModifyReferenceAtPort(params, true, true, result, allocator);
}

bool SenseAndControlViewModel::HandleRemoveReferenceAtHalfPortIndex(const rapidjson::Value& params,
                                                                    rapidjson::Value& result, Allocator& allocator)
{
    return ModifyReferenceAtPort(params, true, false, result, allocator);
}

bool SenseAndControlViewModel::HandleAddReferenceAtPortIndex(const rapidjson::Value& params,
                                                             rapidjson::Value& result, Allocator& allocator)
{
    return ModifyReferenceAtPort(params, false, true, result, allocator);
}

bool SenseAndControlViewModel::HandleRemoveReferenceAtPortIndex(const rapidjson::Value& params,
                                                                rapidjson::Value& result, Allocator& allocator)
{
    return ModifyReferenceAtPort(params, false, false, result, allocator);
}

// With halfPortIndex set, the given number is halved by integer division before the lookup, so 4
// means channel ID 2, and 5 also gives 2. Without it, 4 means channel ID 4.
bool SenseAndControlViewModel::ModifyReferenceAtPort(const rapidjson::Value& params, bool halfPortIndex, bool add,
                                                     rapidjson::Value& result, Allocator& allocator)
{
    ParamReader read(params);
    QString id;
    int port = 0;
    if (!read.RequireString("interfaceEUID", id) || !read.RequireInt("portIndex", port))
        return false;
    // Some blocks name a port by twice its index.
    if (halfPortIndex)
        port /= 2;
    // The lookup may give null for an empty or unknown port. ModifyHardwareAssetReferenceCount
    // accepts that and returns false, which becomes the result.
    Answer(result, ModifyHardwareAssetReferenceCount(GetAssetInInterfaceChannel(id, port), add), allocator);
    return true;
}

bool SenseAndControlViewModel::HandleRunLuaProgram(const rapidjson::Value& params, rapidjson::Value& result,
                                                   Allocator& allocator)
{
    ParamReader read(params);
    QString program;
    if (!read.RequireString("Lua", program))
        return false;
    // Started tells only that the program was handed to the Lua thread. Errors during the run are
    // reported later, by StopLua.
    JSONHelper::WriteBool(result, "started", StartLua(program), allocator);
    return true;
}

bool SenseAndControlViewModel::HandleStopLuaProgram(const rapidjson::Value&, rapidjson::Value& result,
                                                    Allocator& allocator)
{
    StopLua(result, allocator);
    return true;
}

bool SenseAndControlViewModel::HandleIgnoreHardwareErrors(const rapidjson::Value& params, rapidjson::Value& result,
                                                          Allocator& allocator)
{
    ParamReader read(params);
    bool ignore = false;
    if (!read.RequireBool("IgnoreHardwareErrors", ignore))
        return false;
    // The setting goes straight to the Lua thread object, whether or not a program is running.
    mLuaThread->SetIgnoreHardwareErrors(ignore);
    Answer(result, true, allocator);
    return true;
}

// Reads the newest value of a measurement in the unit asked for. False means a parameter was
// missing. When the measurement isn't available or has no data, the method returns true but writes
// nothing, so a caller must look for the command result key before using the return value.
bool SenseAndControlViewModel::HandleReadMeasurementValue(const rapidjson::Value& params, rapidjson::Value& result,
                                                          Allocator& allocator)
{
    ParamReader read(params);
    ExperimentUID id;
    int unit = 0;
    if (!read.RequireId("measurementEUID", id) || !read.RequireInt("unitType", unit))
        return false;
    ZData::IDataMeasurement* measurement = nullptr;
    // For a measurement fed by a sensor this also demands that it is ready to collect, so a known
    // id alone is not enough.
    if (ValidateMeasurement(id, &measurement) != LuaThread::NoError)
        return true;
    ZData::IDataRead* data = measurement->GetLatestData(ZData::IDataMeasurement::DataGroup(kRunGroup));
    if (!data)
        return true;
    ZDataValue value;
    // When there is no current value, the default value of the data takes its place and the read
    // still counts as successful.
    if (data->GetCurrentDataValue(value) != ZData::DataError::NoError)
        data->GetDefaultDataValue(value);
    const int defaultUnit = int(measurement->GetDefaultUnit());
    // Conversion is skipped when the units already match, and when the default unit is custom or
    // -1, since neither gives the converter a unit to start from. In those two cases the number
    // comes back as stored, whatever unit was asked for.
    if (defaultUnit != unit && defaultUnit != kCustomUnit && defaultUnit != -1) {
        ZUnitConverter converter;
        converter.SetInUnit(ZData::UnitType::Enum(defaultUnit));
        converter.SetOutUnit(ZData::UnitType::Enum(unit));
        // Converts in place, so the number taken below is already in the requested unit.
        converter.ConvertDataValueOut(value);
    }
    // An imaginary value becomes NaN and an empty one becomes 0. A reply of 0 can therefore mean
    // either a real zero or no value. The imaginary test comes first, so it decides if both apply.
    const double number = value.IsImaginary() ? std::numeric_limits<double>::quiet_NaN()
                                              : (value.IsEmpty() ? 0.0 : value.GetValue());
    JSONHelper::WriteBool(result, JSONKey_CommandResult, true, allocator);
    JSONHelper::WriteDouble(result, JSONKey_ReturnValue, number, allocator);
    return true;
}

// ---- program runs ----

bool SenseAndControlViewModel::StartLua(QString& program)
{
    // An empty program is refused before any output is touched. This is the only case in which the
    // method returns false.
    if (program.isEmpty())
        return false;
    // Every output is set to 0 V before the program starts, so a voltage left from earlier use
    // doesn't carry over into the run. Without hardware this step is skipped and the program is
    // still started.
    if (Zelka::IZelka* hardware = Zelka::Hardware()) {
        for (Zelka::IInterface* hardwareInterface : hardware->GetInterfaces()) {
            if (!hardwareInterface)
                continue;
            // The hardware pointer is captured because the event is raised on it, with the
            // hardware as the sender.
            ForEachOutputChannel(hardwareInterface, [hardware](Zelka::IInterfaceChannel* channel, Zelka::IOutput* output) {
                output->SetOutputVoltage(0.0);
                const int type = int(output->GetOutputDeviceType());
                if (type != 7 && type != 12)
                    return;
                // A fan (7) or a motor (12) on the cart: its accessory counts as connected for the run.
                Zelka::AccessoryChangedEventArgs args(channel->GetInterface(),
                                                      Zelka::AccessoryDeviceType::Enum(type == 7 ? 1 : 4));
                hardware->AccessoryConnected.Raise(*hardware, args);
            });
        }
    }
    // The flag is set before the thread gets the program, because StopLua interrupts and resets
    // the hardware only while it is true.
    mLuaRunning = true;
    mLuaThread->Execute(program);
    return true;
}

// Ends the run and reports the last error. Calling it with no run under way is allowed: the
// hardware is left alone, and the reply holds NoError and an empty text.
void SenseAndControlViewModel::StopLua(rapidjson::Value& result, Allocator& allocator)
{
    int error = LuaThread::NoError;
    QString text;
    if (mLuaRunning) {
        // The interrupt goes out before the hardware is reset. In the opposite order the program
        // could still switch an output back on after it had been zeroed.
        mLuaThread->SendLuaInterrupt();
        if (Zelka::IZelka* hardware = Zelka::Hardware()) {
            for (Zelka::IInterface* hardwareInterface : hardware->GetInterfaces()) {
                if (!hardwareInterface)
                    continue;
                const int type = int(hardwareInterface->GetInterfaceType());
                if (type == kPrognaType) {
                    hardwareInterface->SetPrognaLEDs(0, 0);
                    // The literal doesn't fit a signed 32-bit int, so it is written unsigned and
                    // cast. The result has only the top bit set, which reads as -2147483648.
                    hardwareInterface->SetPrognaLEDs(int(0x80000000u), 0);
                } else if (type == kActunaType) {
                    hardwareInterface->StopActunaAccessories();
                }
                // This runs for every interface type, after the type-specific stop above. Unlike
                // the start of a run, which only zeroes the voltage, the stop also disables each
                // output.
                ForEachOutputChannel(hardwareInterface, [](Zelka::IInterfaceChannel*, Zelka::IOutput* output) {
                    output->SetOutputVoltage(0.0);
                    output->SetOutputEnabled(false);
                });
            }
        }
        // Error and text are fetched from the thread only when a run was stopped, so an error from
        // an earlier run isn't reported a second time by a repeated stop.
        error = mLuaThread->GetLastError();
        text = mLuaThread->GetLastErrorString();
    }
    // Cleared on both paths, which is what makes a second stop harmless to the hardware.
    mLuaRunning = false;
    JSONHelper::WriteInt(result, "LastError", error, allocator);
    JSONHelper::WriteQString(result, "LastErrorStr", text, allocator);
}

// ---- code outputs ----

QString SenseAndControlViewModel::CreateTextMeasurement(const QString& name)
{
    // Text values are ordered by index and numeric values by time, which is why only the numeric
    // write takes a time.
    return CreateCodeOutput(name, ZData::DataType::Text, ZData::IndependentVariableType::Index);
}

QString SenseAndControlViewModel::CreateNumericMeasurement(const QString& name)
{
    return CreateCodeOutput(name, ZData::DataType::Numeric, ZData::IndependentVariableType::Time);
}

void SenseAndControlViewModel::WriteTextMeasurementValue(const QString& idText, const QString& text)
{
    // A static call: it needs neither the thread object nor a running program.
    LuaThread::writeTextMeasurementValue(idText, text);
}

void SenseAndControlViewModel::WriteNumericMeasurementValue(const QString& idText, double value, double timeMs)
{
    WriteNumericValueArgs args;
    args.mMeasurementID = idText;
    args.mValue = value;
    // Milliseconds to seconds: a time of 2500 is stored as 2.5. Dividing by 1000.0 keeps the
    // fraction.
    args.mTime = timeMs / 1000.0;
    LuaThread::writeNumericMeasurementValue(args);
}

// False means the measurement wasn't found. The name isn't tested for duplicates or emptiness
// here, so callers must do that first, as HandleRenameCodeOutput does for duplicates.
bool SenseAndControlViewModel::RenameCodeOutputMeasurement(const QString& idText, const QString& name)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(ExperimentUID(idText)) : nullptr;
    if (!measurement)
        return false;
    measurement->SetLongName(name);
    return true;
}

// The outcome is the repository's own answer, or false when there is no repository.
bool SenseAndControlViewModel::RemoveCodeOutputMeasurement(const QString& idText)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository && repository->RemoveDataSource(ExperimentUID(idText), false);
}

// ---- references ----

bool SenseAndControlViewModel::ModifyHardwareAssetReferenceCount(Zelka::IHardwareAsset* asset, bool add)
{
    // Null is a valid argument and means nothing was found, so the lookups can pass their result
    // straight in. The return value says whether there was an asset to change, not how many
    // references it now has.
    if (!asset)
        return false;
    if (add)
        asset->AddReference();
    else
        asset->RemoveReference();
    return true;
}

// A measurement keeps references through its own pair of methods, not through a hardware asset, so
// this can't go through ModifyHardwareAssetReferenceCount like the others.
bool SenseAndControlViewModel::ModifyMeasurementReferenceCount(const ExperimentUID& id, bool add)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(id) : nullptr;
    if (!measurement)
        return false;
    if (add)
        measurement->AddMeasurementReference();
    else
        measurement->RemoveMeasurementReference();
    return true;
}

// The count belongs to the sensor's hardware asset, not to the sensor itself. An unknown sensor
// and a sensor without an asset both give false.
bool SenseAndControlViewModel::ModifySensorReferenceCount(const ExperimentUID& id, bool add)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::ISensor* sensor = hardware ? hardware->GetSensor(id) : nullptr;
    return sensor && ModifyHardwareAssetReferenceCount(sensor->GetHardwareAsset(), add);
}

bool SenseAndControlViewModel::ModifyOutputReferenceCount(const ExperimentUID& id, bool add)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IOutput* output = hardware ? hardware->GetOutput(id) : nullptr;
    return output && ModifyHardwareAssetReferenceCount(output->GetHardwareAsset(), add);
}

bool SenseAndControlViewModel::ModifyAccessoryReferenceCount(const ExperimentUID& id, bool add)
{
    // The page names a launcher by the cart that carries it.
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IInterface* cart = hardware ? hardware->GetInterface(id) : nullptr;
    if (!cart)
        return false;
    // Only the first launcher that isn't null is changed, since the loop returns from inside. Add
    // and remove reach the same launcher only while that accessory stays first in the cart's list.
    for (Zelka::IHardwareAccessory* accessory : cart->GetAccessories(Zelka::AccessoryDeviceType::Enum(kLauncherAccessory)))
        if (accessory)
            return ModifyHardwareAssetReferenceCount(accessory->GetHardwareAssetInterface(), add);
    return false;
}

// Works on the interface's own asset and leaves the sensors and outputs in its channels alone.
bool SenseAndControlViewModel::ModifyInterfaceReferenceCount(const ExperimentUID& id, bool add)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IInterface* hardwareInterface = hardware ? hardware->GetInterface(id) : nullptr;
    return hardwareInterface && ModifyHardwareAssetReferenceCount(hardwareInterface->GetHardwareAssetInterface(), add);
}

Zelka::IHardwareAsset* SenseAndControlViewModel::GetAssetInInterfaceChannel(const QString& interfaceIdText, int port)
{
    Zelka::IInterfaceChannel* channel = ChannelAtPort(interfaceIdText, port);
    if (!channel)
        return nullptr;
    // A sensor takes precedence: if the channel has both, the output is never looked at. An
    // occupied channel can still yield null when its sensor has no asset.
    if (Zelka::ISensor* sensor = channel->GetSensor())
        return sensor->GetHardwareAsset();
    if (Zelka::IOutput* output = channel->GetOutput())
        return output->GetHardwareAsset();
    return nullptr;
}

// Stricter than GetAssetInInterfaceChannel: it looks at sensors only and accepts just those whose
// ID is an Actuna motor. Any other sensor on the port gives null, so the stepper requests leave
// its references unchanged.
Zelka::IHardwareAsset* SenseAndControlViewModel::GetStepperAssetInInterfaceChannel(const QString& interfaceIdText,
                                                                                   int port)
{
    Zelka::IInterfaceChannel* channel = ChannelAtPort(interfaceIdText, port);
    Zelka::ISensor* sensor = channel ? channel->GetSensor() : nullptr;
    if (!sensor || !ZData::SensorID::IsActunaMotor(sensor->GetSensorID()))
        return nullptr;
    return sensor->GetHardwareAsset();
}

// ---- checks ----

LuaThread::Error SenseAndControlViewModel::ValidateMeasurement(const ExperimentUID& id,
                                                               ZData::IDataMeasurement** out)
{
    // Like the other checks below, this writes the out pointer only on success and accepts null
    // for it when the caller wants just the verdict. On an error the caller's pointer keeps its
    // old value and must not be used.
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(id) : nullptr;
    if (!measurement)
        return LuaThread::MeasurementNotAvailable;
    // Readiness is asked only of sensor measurements. Any other source type, such as a code
    // output, passes as soon as it exists in the repository.
    if (int(measurement->GetDataSourceType()) == ZData::DataSourceType::SensorMeasurement) {
        // A measurement that reports the sensor type but doesn't implement the sensor interface is
        // treated as not available, so the readiness call never runs on null.
        auto* sensorMeasurement = dynamic_cast<ZData::ISensorMeasurement*>(measurement);
        if (!sensorMeasurement || !sensorMeasurement->IsReadyToCollect())
            return LuaThread::MeasurementNotAvailable;
    }
    if (out)
        *out = measurement;
    return LuaThread::NoError;
}

// An unknown sensor and a known but disconnected one give the same error, so the caller can't tell
// them apart.
LuaThread::Error SenseAndControlViewModel::ValidateSensor(const ExperimentUID& id, Zelka::ISensor** out)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::ISensor* sensor = hardware ? hardware->GetSensor(id) : nullptr;
    if (!sensor || !sensor->IsSensorConnected())
        return LuaThread::SensorNotAvailable;
    if (out)
        *out = sensor;
    return LuaThread::NoError;
}

LuaThread::Error SenseAndControlViewModel::ValidateOutput(const ExperimentUID& id, Zelka::IOutput** out)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IOutput* output = hardware ? hardware->GetOutput(id) : nullptr;
    // The output may be null here. The readiness check has to turn that into an error, because
    // nothing after it tests the pointer again. Its error is passed on unchanged, so callers can
    // receive more than one kind.
    const LuaThread::Error readiness = LuaBridge::OutputReadiness(output);
    if (readiness != LuaThread::NoError)
        return readiness;
    if (out)
        *out = output;
    return LuaThread::NoError;
}

// One error covers three cases: the interface is unknown, it isn't connected, or it is of another
// type than the command needs. A connected interface of the wrong type is thus also reported as
// not connected.
LuaThread::Error SenseAndControlViewModel::ValidateInterface(const ExperimentUID& id, ZData::InterfaceType::Enum type,
                                                             Zelka::IInterface** out)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IInterface* hardwareInterface = hardware ? hardware->GetInterface(id) : nullptr;
    if (!hardwareInterface || !hardwareInterface->IsConnectedToHardware()
        || hardwareInterface->GetInterfaceType() != type)
        return LuaThread::InterfaceNotConnected;
    if (out)
        *out = hardwareInterface;
    return LuaThread::NoError;
}
