// The block-coding page's "Function" codes: the dispatch, the workspace text,
// the execution switch and the export and import conversation.
#include "blockcoding/SenseAndControlViewModel.h"

#include "request/JSONRPCInterface.h"
#include "support/FileManager.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"
#include "JSON/JSONHelper.h"

#include <QRect>

#include <cmath>

namespace {

using Allocator = SenseAndControlViewModel::Allocator;

// These keys are used for reading requests as well as for writing replies, so changing one changes
// both directions of the exchange with the page.
const char kBlocklyXML[] = "BlocklyXML";
const char kFileName[] = "FileName";

// A page number truncated toward zero, held within the integers.
int Truncated(double value)
{
    // NaN is the one value that is not equal to itself. It has to be caught first, since it would
    // fail both range tests below and converting it to int is undefined.
    if (!(value == value))
        return 0;
    const double whole = std::trunc(value);
    // Converting a double outside the range of int is undefined as well, so both ends are held:
    // 3e9 becomes 2147483647, while 10.7 simply becomes 10 and -3.9 becomes -3.
    if (whole >= 2147483647.0)
        return 2147483647;
    if (whole <= -2147483648.0)
        return -2147483647 - 1;
    return int(whole);
}

// Appends one object that pairs an ID with the blocks that use it, in the form {"ObjectEUID": ...,
// "BlockIds": [...]}. An ID without blocks still gets an entry, with an empty array.
void AppendBlockIds(rapidjson::Value& array, const ExperimentUID& id, const QStringList& blockIds,
                    Allocator& allocator)
{
    rapidjson::Value entry(rapidjson::kObjectType);
    JSONHelper::WriteQString(entry, "ObjectEUID", id.toString(QUuid::WithBraces), allocator);
    rapidjson::Value ids(rapidjson::kArrayType);
    for (const QString& blockId : blockIds)
        JSONHelper::AppendQStringToArray(ids, blockId, allocator);
    JSONHelper::WriteJSONValue(entry, "BlockIds", ids, allocator);
    // In rapidjson, PushBack moves the value and leaves entry null, so entry must be complete
    // before this line. The allocator has to be that of the reply, which will own the memory.
    array.PushBack(entry, allocator);
}

} // namespace

// The function code selects a handler, which fills a result object, and that object becomes part
// of the reply only if the handler succeeds. If the code itself cannot be read, the reply stays as
// RequestFunction left it.
void SenseAndControlViewModel::HandleRequest(const rapidjson::Value& params, JSONDocument& reply)
{
    int function = 0;
    if (!RequestFunction(params, reply, function))
        return;
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    // A handler that returns false may already have written members into result. They are dropped,
    // because the error path returns before result is added to the reply.
    if (!Dispatch(function, params, result, allocator)) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        return;
    }
    // The result was built with the reply's own allocator, so it can be moved in without a copy.
    // StringRef stores just a pointer to the key, which must therefore outlive the reply.
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

namespace {

using Self = SenseAndControlViewModel;
using Function = SenseAndControlViewModelFunction;

} // namespace

// Each row ties a function code to the member function that answers it. Rows are found by their
// code and not by their position, so their order is free, but a code must not appear twice because
// the first match wins.
const SenseAndControlViewModel::FunctionEntry SenseAndControlViewModel::kFunctions[] = {
        {Function::DescribeHardwareAndMeasurements, &Self::HandleDescribeHardwareAndMeasurements},
        {Function::CreateTextCodeOutput, &Self::HandleCreateTextCodeOutput},
        {Function::WriteTextCodeOutputValue, &Self::HandleWriteTextCodeOutputValue},
        {Function::CreateNumericCodeOutput, &Self::HandleCreateNumericCodeOutput},
        {Function::WriteNumericCodeOutputValue, &Self::HandleWriteNumericCodeOutputValue},
        {Function::RenameCodeOutput, &Self::HandleRenameCodeOutput},
        {Function::RemoveDataSource, &Self::HandleRemoveDataSource},
        {Function::GetCodeAddInCatalogue, &Self::HandleGetCodeAddInCatalogue},
        {Function::AddMeasurementReference, &Self::HandleAddMeasurementReference},
        {Function::RemoveMeasurementReference, &Self::HandleRemoveMeasurementReference},
        {Function::AddSensorReference, &Self::HandleAddSensorReference},
        {Function::RemoveSensorReference, &Self::HandleRemoveSensorReference},
        {Function::AddOutputReference, &Self::HandleAddOutputReference},
        {Function::RemoveOutputReference, &Self::HandleRemoveOutputReference},
        {Function::AddAccessoryReference, &Self::HandleAddAccessoryReference},
        {Function::RemoveAccessoryReference, &Self::HandleRemoveAccessoryReference},
        {Function::AddInterfaceReference, &Self::HandleAddInterfaceReference},
        {Function::RemoveInterfaceReference, &Self::HandleRemoveInterfaceReference},
        {Function::AddStepperReferences, &Self::HandleAddStepperReferences},
        {Function::RemoveStepperReferences, &Self::HandleRemoveStepperReferences},
        {Function::AddReferenceAtHalfPortIndex, &Self::HandleAddReferenceAtHalfPortIndex},
        {Function::RemoveReferenceAtHalfPortIndex, &Self::HandleRemoveReferenceAtHalfPortIndex},
        {Function::AddReferenceAtPortIndex, &Self::HandleAddReferenceAtPortIndex},
        {Function::RemoveReferenceAtPortIndex, &Self::HandleRemoveReferenceAtPortIndex},
        {Function::RunLuaProgram, &Self::HandleRunLuaProgram},
        {Function::StopLuaProgram, &Self::HandleStopLuaProgram},
        {Function::StoreWorkspaceText, &Self::HandleStoreWorkspaceText},
        {Function::FetchWorkspaceText, &Self::HandleFetchWorkspaceText},
        {Function::CopyBlocks, &Self::HandleCopyBlocks},
        {Function::PasteBlocks, &Self::HandlePasteBlocks},
        {Function::PrepareExport, &Self::HandlePrepareExport},
        {Function::ExportToFile, &Self::HandleExportToFile},
        {Function::CheckFileBeforeImport, &Self::HandleCheckFileBeforeImport},
        {Function::ImportFile, &Self::HandleImportFile},
        {Function::ResolveVariableConflict, &Self::HandleResolveVariableConflict},
        {Function::GetImportedBlockIds, &Self::HandleGetImportedBlockIds},
        {Function::IgnoreHardwareErrors, &Self::HandleIgnoreHardwareErrors},
        {Function::SetExecutionSwitch, &Self::HandleSetExecutionSwitch},
        {Function::GetExecutionSwitch, &Self::HandleGetExecutionSwitch},
        {Function::ReadMeasurementValue, &Self::HandleReadMeasurementValue},
        {Function::SetOutputVoltage, &Self::HandleSetOutputVoltage},
        {Function::SetOutputFrequency, &Self::HandleSetOutputFrequency},
        {Function::SetOutputWaveform, &Self::HandleSetOutputWaveform},
        {Function::EnableOutput, &Self::HandleEnableOutput},
        {Function::ZeroSensor, &Self::HandleZeroSensor},
        {Function::FireLobrex, &Self::HandleFireLobrex},
        {Function::SetPrognaLED, &Self::HandleSetPrognaLED},
        {Function::SetPrognaLEDsFromCoordinates, &Self::HandleSetPrognaLEDsFromCoordinates},
        {Function::SetPrognaLEDsFromBitSet, &Self::HandleSetPrognaLEDsFromBitSet},
        {Function::SetPrognaColorLED, &Self::HandleSetPrognaColorLED},
        {Function::ExecuteActunaScript, &Self::HandleExecuteActunaScript},
        {Function::SetActunaServo, &Self::HandleSetActunaServo},
        {Function::SetActunaDualStepper, &Self::HandleSetActunaDualStepper},
        {Function::SetActunaDCMotor, &Self::HandleSetActunaDCMotor},
        {Function::SetActunaSignalOutput, &Self::HandleSetActunaSignalOutput},
        {Function::SetActunaGrowLight, &Self::HandleSetActunaGrowLight},
        {Function::NoDeviceCommand, &Self::HandleNoDeviceCommand},
        {Function::UploadDeviceScript, &Self::HandleUploadDeviceScript},
        {Function::StartOrStopDeviceScript, &Self::HandleStartOrStopDeviceScript},
        {Function::ClearDeviceScript, &Self::HandleClearDeviceScript},
        {Function::AddImage, &Self::HandleAddImage},
        {Function::GetImages, &Self::HandleGetImages},
        {Function::AddSprite, &Self::HandleAddSprite},
        {Function::AddGroupSprite, &Self::HandleAddGroupSprite},
        {Function::GetSprites, &Self::HandleGetSprites},
};

bool SenseAndControlViewModel::Dispatch(int function, const rapidjson::Value& params, rapidjson::Value& result,
                                        Allocator& allocator)
{
    for (const FunctionEntry& entry : kFunctions) {
        // The handler is called through a pointer to member on this object, and its result decides
        // between an answer and an invalid-parameters error.
        if (int(entry.function) == function)
            return (this->*entry.request)(params, result, allocator);
    }
    // 61, 63, 64 and every code outside 0..67 answer an empty object.
    return true;
}

bool SenseAndControlViewModel::HandleDescribeHardwareAndMeasurements(const rapidjson::Value&,
                                                                     rapidjson::Value& result, Allocator& allocator)
{
    GetSensorsAndMeasurements(result, allocator);
    return true;
}

bool SenseAndControlViewModel::HandleStoreWorkspaceText(const rapidjson::Value& params, rapidjson::Value&,
                                                        Allocator&)
{
    // The text is kept as it arrives, without being parsed, and HandleFetchWorkspaceText hands it
    // back. The request fails if the parameter cannot be read as a string.
    return ParamReader(params).RequireString(kBlocklyXML, mBlocklyXML);
}

bool SenseAndControlViewModel::HandleFetchWorkspaceText(const rapidjson::Value&, rapidjson::Value& result,
                                                        Allocator& allocator)
{
    JSONHelper::WriteQString(result, kBlocklyXML, mBlocklyXML, allocator);
    return true;
}

bool SenseAndControlViewModel::HandleCopyBlocks(const rapidjson::Value& params, rapidjson::Value&, Allocator&)
{
    // The page copies blocks itself; the text is read and kept nowhere.
    QString ignored;
    // Although the text is dropped, a request without it is still answered with an error, like the
    // other requests that require this parameter.
    return ParamReader(params).RequireString(kBlocklyXML, ignored);
}

bool SenseAndControlViewModel::HandlePasteBlocks(const rapidjson::Value&, rapidjson::Value& result,
                                                 Allocator& allocator)
{
    // The key is written with empty text, so the page finds the member it reads even though there
    // is nothing to paste.
    JSONHelper::WriteQString(result, kBlocklyXML, QString(), allocator);
    return true;
}

// This is the first of two export steps. It keeps the block text in mExportBlocklyXML and prepares
// the helper, and HandleExportToFile later writes that same text once a path has been chosen.
bool SenseAndControlViewModel::HandlePrepareExport(const rapidjson::Value& params, rapidjson::Value& result,
                                                   Allocator& allocator)
{
    if (!ParamReader(params).RequireString(kBlocklyXML, mExportBlocklyXML))
        return false;
    // The helper outlives a single export, so what it gathered for the previous one has to be
    // cleared before new blocks are prepared.
    mExportHelper.Reset();
    mExportHelper.PrepareBlocksForExport(mExportBlocklyXML);
    if (!mExportHelper.ReadsNonSensorMeasurements()) {
        JSONHelper::WriteBool(result, "hasErrors", false, allocator);
    } else {
        // Blocks that read measurements not coming from a sensor are reported by name, so that the
        // page can tell the user about them. The names go into errorArgs beside an error code of
        // 0.
        QStringList names;
        if (mExportHelper.GetNonSensorMeasurementNames(names)) {
            JSONHelper::WriteBool(result, "hasErrors", true, allocator);
            rapidjson::Value errorArgs(rapidjson::kObjectType);
            JSONHelper::WriteInt(errorArgs, "ErrorCode", 0, allocator);
            rapidjson::Value list(rapidjson::kArrayType);
            for (const QString& name : names)
                JSONHelper::AppendQStringToArray(list, name, allocator);
            JSONHelper::WriteJSONValue(errorArgs, "Names", list, allocator);
            JSONHelper::WriteJSONValue(result, "errorArgs", errorArgs, allocator);
        }
    }
    // This member sits inside the result object, which HandleRequest adds to the reply under the
    // same key. It is true even when names were listed, so the page has to look at hasErrors to
    // learn about them.
    JSONHelper::WriteBool(result, JSONKey_result, true, allocator);
    return true;
}

bool SenseAndControlViewModel::HandleExportToFile(const rapidjson::Value& params, rapidjson::Value&, Allocator&)
{
    // The request carries the path alone; the blocks come from the preceding HandlePrepareExport,
    // which therefore has to run first.
    QString path;
    if (!ParamReader(params).RequireString(kFileName, path))
        return false;
    // The path the user chose in the save panel.
    mExportHelper.ExportBlocksToFile(path, mExportBlocklyXML);
    return true;
}

// The page asks this before importing, to learn whether the user should be warned that the file
// was made with a newer code version. Nothing is imported yet.
bool SenseAndControlViewModel::HandleCheckFileBeforeImport(const rapidjson::Value& params, rapidjson::Value& result,
                                                           Allocator& allocator)
{
    ParamReader read(params);
    QString path;
    QString original;
    // The two names can differ: the version is read from the file at path, while the original name
    // serves only to show the user a name they recognise.
    if (!read.RequireString(kFileName, path) || !read.RequireString("OriginalFileName", original))
        return false;
    bool notABlockProgram = true;
    QString version;
    if (mImportHelper.IsCodeVersionOfFileNewer(path, notABlockProgram, version)) {
        JSONHelper::WriteQString(result, "fileCodeVersion", version, allocator);
        // Only the last component of the original path is shown in the prompt, without its
        // folders.
        const std::string name = FileManager::getInstance()->getLastPathComponent(original.toStdString());
        JSONHelper::WriteQString(result, "fileNameOnly", QString::fromStdString(name), allocator);
        JSONHelper::WriteQString(result, "appName", QStringLiteral("Ostrana"), allocator);
        JSONHelper::WriteBool(result, "requiresPrompt", true, allocator);
    } else {
        JSONHelper::WriteBool(result, "requiresPrompt", false, allocator);
    }
    // The path goes back in both cases, so the page can pass it on in the import request.
    JSONHelper::WriteQString(result, "fullFileName", path, allocator);
    return true;
}

// Imports a file into the workspace described by the request. The eight parameters are all
// required, and they are read before any state changes, so a faulty request leaves the previous
// import as it was.
bool SenseAndControlViewModel::HandleImportFile(const rapidjson::Value& params, rapidjson::Value& result,
                                                Allocator& allocator)
{
    ParamReader read(params);
    bool fromCodeLibrary = false;
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    QString path;
    QString workspace;
    QString variables;
    if (!read.RequireBool("fromCodeLibrary", fromCodeLibrary) || !read.RequireNumber("left", left)
        || !read.RequireNumber("top", top) || !read.RequireNumber("width", width)
        || !read.RequireNumber("height", height) || !read.RequireString(kFileName, path)
        || !read.RequireString(kBlocklyXML, workspace) || !read.RequireString("VariableInfo", variables))
        return false;
    const int x = Truncated(left);
    const int y = Truncated(top);
    // QRect takes its bottom right corner as inclusive, hence the -1: left 10.7 and width 200.9
    // give x = 10 and right = 10 + 200 - 1 = 209, a width of 200. The sum is made in 64 bits
    // because both parts may be near the limits of int; it is clamped on the way back, so
    // 2147483647 + 10 - 1 becomes 2147483647.
    const qint64 right = qint64(x) + Truncated(width) - 1;
    const qint64 bottom = qint64(y) + Truncated(height) - 1;
    QRect visible(QPoint(x, y), QPoint(int(qBound<qint64>(INT32_MIN, right, INT32_MAX)),
                                       int(qBound<qint64>(INT32_MIN, bottom, INT32_MAX))));
    // The helper and both rename lists still hold the previous import. They are cleared before
    // ImportBlocks so that SendImportRenameEvent cannot report old renames again.
    mImportHelper.Reset();
    mImportOldNames.clear();
    mImportNewNames.clear();
    // The current workspace and its variables must be set after Reset and before ImportBlocks, so
    // that the import can be compared with what the page already contains.
    mImportHelper.SetPreImportXML(workspace);
    mImportHelper.SetPreImportVariablesInfo(variables);
    const QString xml = mImportHelper.ImportBlocks(path, fromCodeLibrary, fromCodeLibrary, visible);
    WriteImportResult(xml, result, allocator);
    return true;
}

// Answers the question that WriteImportResult put to the page about one variable. The reply has
// the same form as that of an import and may put the next question, so the page repeats this until
// promptVarRename is false.
bool SenseAndControlViewModel::HandleResolveVariableConflict(const rapidjson::Value& params,
                                                             rapidjson::Value& result, Allocator& allocator)
{
    ParamReader read(params);
    bool rename = false;
    QString id;
    QString name;
    if (!read.RequireBool("Rename", rename) || !read.RequireString("VariableId", id))
        return false;
    // The new name is required only when the user chose to rename; otherwise it stays empty and is
    // passed on that way.
    if (rename && !read.RequireString("VariableName", name))
        return false;
    mImportHelper.ResolveImportedVariable(rename, id, name);
    // The XML is fetched again after the decision, because a rename can alter the imported blocks.
    WriteImportResult(mImportHelper.GetResolvedXML(), result, allocator);
    return true;
}

bool SenseAndControlViewModel::HandleGetImportedBlockIds(const rapidjson::Value&, rapidjson::Value& result,
                                                         Allocator& allocator)
{
    // The IDs come from the helper's last import, so this belongs after HandleImportFile and
    // before another import resets the helper.
    WriteImportedBlockIds(result, allocator);
    return true;
}

bool SenseAndControlViewModel::HandleSetExecutionSwitch(const rapidjson::Value& params, rapidjson::Value&,
                                                        Allocator&)
{
    // The switch is only stored here; HandleGetExecutionSwitch reads the same field back.
    return ParamReader(params).RequireBool("enabled", mExecutionEnabled);
}

bool SenseAndControlViewModel::HandleGetExecutionSwitch(const rapidjson::Value&, rapidjson::Value& result,
                                                        Allocator& allocator)
{
    JSONHelper::WriteBool(result, "enabled", mExecutionEnabled, allocator);
    return true;
}

// Ends an import or one round of its questions. While a variable is still unresolved the page gets
// a prompt and no blocks; once none is left it gets the XML, and the collected renames are sent.
void SenseAndControlViewModel::WriteImportResult(const QString& xml, rapidjson::Value& result, Allocator& allocator)
{
    QString id;
    QString name;
    QString newName;
    if (mImportHelper.HasImportedVariableToResolve(id, name, newName)) {
        // The XML stays empty while a question is open, so the page cannot insert blocks whose
        // variables are not settled yet.
        JSONHelper::WriteQString(result, kBlocklyXML, QString(), allocator);
        JSONHelper::WriteBool(result, "resolveIds", false, allocator);
        JSONHelper::WriteBool(result, "promptVarRename", true, allocator);
        JSONHelper::WriteQString(result, "oldVarName", name, allocator);
        JSONHelper::WriteQString(result, "newVarName", newName, allocator);
        JSONHelper::WriteQString(result, "newVarId", id, allocator);
        // Returning here also holds back the rename event, which would otherwise go out once for
        // each question.
        return;
    }
    JSONHelper::WriteQString(result, kBlocklyXML, xml, allocator);
    // True if the import left objects to match, valid or invalid; their blocks can then be
    // requested through HandleGetImportedBlockIds.
    JSONHelper::WriteBool(result, "resolveIds",
                          mImportHelper.HasObjectsToBeResolved() || mImportHelper.HasInvalidObjectsToBeResolved(),
                          allocator);
    JSONHelper::WriteBool(result, "promptVarRename", false, allocator);
    SendImportRenameEvent();
}

void SenseAndControlViewModel::WriteImportedBlockIds(rapidjson::Value& result, Allocator& allocator)
{
    // One lambda serves the six lists, which differ in their name, their IDs and the lookup from
    // an ID to its blocks. It is called directly and not stored, so capturing local variables by
    // reference holds.
    const auto write = [&](const char* name, const QList<ExperimentUID>& ids, bool always,
                           const std::function<QStringList(const ExperimentUID&)>& blockIds) {
        // An empty list is normally left out of the reply, so the page must treat a missing member
        // as no entries. With always set, an empty array is written instead.
        if (ids.isEmpty() && !always)
            return;
        rapidjson::Value list(rapidjson::kArrayType);
        for (const ExperimentUID& id : ids)
            AppendBlockIds(list, id, blockIds(id), allocator);
        JSONHelper::WriteJSONValue(result, name, list, allocator);
    };
    BlocklyXMLExportImportHelper& helper = mImportHelper;
    write("sensors", helper.GetSensorsEUIDs(), false,
          [&](const ExperimentUID& id) { return helper.GetBlockIdsForSensor(id); });
    write("measurements", helper.GetMeasurementEUIDs(), false,
          [&](const ExperimentUID& id) { return helper.GetBlockIdsForMeasurement(id); });
    // The flag chooses the kind of code output, false for text and true for numeric. It must be
    // the same in the ID query and in the block lookup, or the blocks would be sought among
    // outputs of the other kind.
    write("textCodeOutputs", helper.GetCodeOutputs(false), false,
          [&](const ExperimentUID& id) { return helper.GetBlockIdsForCodeOutput(false, id); });
    write("numericCodeOutputs", helper.GetCodeOutputs(true), false,
          [&](const ExperimentUID& id) { return helper.GetBlockIdsForCodeOutput(true, id); });
    // For the invalid objects the helper's own test decides whether the member appears. Once it
    // says yes, the member is written even if the ID list turns out to be empty.
    if (helper.HasInvalidMeasurementsToBeResolved())
        write("invalidMeasurements", helper.GetInvalidMeasurementEUIDs(), true,
              [&](const ExperimentUID& id) { return helper.GetBlockIdsForInvalidMeasurement(id); });
    if (helper.HasUnsupportedOutputsToBeResolved())
        write("invalidOutputs", helper.GetInvalidOutputEUIDs(), true,
              [&](const ExperimentUID& id) { return helper.GetBlockIdsForInvalidOutput(id); });
}
