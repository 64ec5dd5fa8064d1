/*
 * Moves a Blockly program between a file and the workspace: the fix-ups read names and positions
 * from a parsed QDom tree but make their changes in the XML text, so what they don't match stays
 * as it was. The present workspace's names must be loaded with SetPreImportXML or
 * SetPreImportVariablesInfo first, because the comparing searches and the proposed names are
 * checked against them. Clashes are then settled in one go by the Handle functions, or one at a
 * time through HasImportedVariableToResolve and ResolveImportedVariable, which share the conflict
 * lists and mResolvedXML. The blocks found for hardware and outputs sit in maps from object id to
 * block ids, which the inline accessors only read.
 */
#pragma once

#include "blockcoding/ZHardwareMatcher.h"

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Identifiers/ExperimentUID.h"

#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

class QDomElement;

namespace ZData {
class ISenseAndControlMeasurement;
}

// The Blockly vocabulary the block-program code searches for.
extern const char kXMLTagBlocklyVariablesGroup[];
extern const char kXMLTagBlocklyVariableElement[];
extern const char kXMLTagBlocklyBlockElement[];
extern const char kXMLTagBlocklyBlockAttributeX[];
extern const char kXMLTagBlocklyBlockAttributeY[];
extern const char kXMLTagBlocklyNextElement[];
extern const char kXMLTagBlocklyFuncReturnType[];
extern const char kXMLTagBlocklyFuncNoReturnType[];
extern const char BlocklyFieldName_InterfaceID[];
extern const char BlocklyFieldName_AccessoryID[];
extern const char BlocklyFieldName_ZeroSensorName[];
extern const char BlocklyFieldName_MeasurementName[];
extern const char BlocklyFieldName_OutputChannel[];
extern const char BlocklyFieldName_TextCodeOutput[];
extern const char BlocklyFieldName_NumericCodeOutput[];
extern const char BlocklyBlockTypeName_AkHighOrLowStepper[];
extern const char BlocklyBlockTypeName_AkPowerOutput[];
extern const char BlocklyBlockTypeName_AkGrowLight[];

class ZBlocklyXMLImportVersionWarningEventArgs : public ZEventArgs
{
public:
    explicit ZBlocklyXMLImportVersionWarningEventArgs(const QString& version) : mVersion(version) {}
    QString mVersion;
    // Handlers receive the arguments by non-const reference, so a value they write here can be
    // read by the code that raised the event; it stays false unless one sets it.
    bool mCancel = false;
};

// Asks what to do with one imported variable whose name the workspace already has. The conflict
// handling raises it with the name it would use for a rename, and reads back mRename alone.
class ZBlocklyXMLImportMatchVariableEventArgs : public ZEventArgs
{
public:
    ZBlocklyXMLImportMatchVariableEventArgs(const QString& name, const QString& newName)
        : mVariableName(name), mNewVariableName(newName)
    {
    }
    QString mVariableName;
    QString mNewVariableName;
    // True renames the imported variable, false merges it into the present one. A handler that
    // leaves it untouched therefore gets the rename.
    bool mRename = true;
};

// A block program as a file of its own (".vkbx"): the workspace XML, the
// hardware its blocks use and its code outputs. Importing matches the
// hardware, rewrites the blocks' ids to the live objects, creates the code
// outputs and fits names and positions to the present workspace. Data-engine
// thread only.
class BlocklyXMLExportImportHelper : public ZHardwareMatcher
{
public:
    using CodeOutputMap = QMap<ExperimentUID, ZData::ISenseAndControlMeasurement*>;
    using BlockIdMap = QMap<ExperimentUID, QStringList>;

    BlocklyXMLExportImportHelper() = default;
    ~BlocklyXMLExportImportHelper() override = default;

    ZEvent<BlocklyXMLExportImportHelper&, ZBlocklyXMLImportVersionWarningEventArgs&> ImportVersionWarning;
    // Raised for a clashing variable only when merging was not already asked for; with no handler
    // attached the variable is renamed.
    ZEvent<BlocklyXMLExportImportHelper&, ZBlocklyXMLImportMatchVariableEventArgs&> ImportMatchVariable;

    // ---- file ----
    void Reset();
    void PrepareBlocksForExport(const QString& xml);
    void ExportBlocksToFile(const QString& path, const QString& xml);
    // Part of the operations this class offers; only the tests call it today.
    void ExportBlocks(const QString& path, const QString& xml);
    void WriteHardwareDescriptors(QByteArray& text);
    void WriteCodeOutputs(QByteArray& text, const QString& section, const CodeOutputMap& outputs);
    QString ImportBlocks(const QString& path, bool resolveConflicts, bool mergeVariables, QRect& visible);
    void ReadHardwareDescriptors(const QDomElement& root);
    void ReadCodeOutputs(const QDomElement& root, const QString& section, bool numeric);
    static int CompareVersions(const QString& a, const QString& b);
    static int ConvertVersionToIntList(const QString& version, QList<int>& parts);
    bool IsCodeVersionOfFileNewer(const QString& path, bool& notABlockProgram, QString& version);

    // ---- references ----
    void IdentifyHardwareAndCodeOutputsInXML(const QString& xml);
    void IdentifyIntefacesInXML(const QString& xml);
    void IdentifyAccessoriesInXML(const QString& xml);
    void IdentifySensorsInXML(const QString& xml);
    void IdentifyActunaSensorsInXML(const QString& xml);
    void IdentifyMeasurementsInXML(const QString& xml);
    void IdentifyOutputsInXML(const QString& xml);
    void IdentifyCodeOutputsInXML(const QString& xml, const QString& field, CodeOutputMap& outputs);
    static bool IdentifyFieldInXML(const QString& field, const QString& xml, int& position, ExperimentUID& id);
    static bool FindInstanceOfBlockType(const QString& xml, const QString& type, bool& wantInterface, int from,
                                        int& blockPosition, int& contentEnd, QString& interfaceText);
    void IdentifyActunaSensorsInXMLForBlockType(const QString& xml, const QString& type, int sensorA, int sensorB);
    bool ReadsNonSensorMeasurements() const { return mReadsNonSensorMeasurements; }
    // Part of the operations this class offers; only the tests call it today.
    bool GetNonSensorMeasurementEUIDs(QVector<ExperimentUID>& ids) const;
    bool GetNonSensorMeasurementNames(QStringList& names) const;

    static bool FindExperimentUIDBlockIds(const QString& xml, const QString& id, QStringList& blockIds);
    bool FindHardwareBlockIds(const QString& xml);
    static bool FindCodeOutputsBlockIds(const QString& xml, const CodeOutputMap& outputs, BlockIdMap& blockIds);
    static bool FindInvalidObjectsBlockIds(QString& xml, const QVector<ExperimentUID>& ids, BlockIdMap& blockIds);
    void OnInterfaceUnsupported(ZHWMFindInterfaceInfo& record) override;

    bool HasObjectsToBeResolved() const;
    bool HasInvalidObjectsToBeResolved() const;
    // Depends on the map having a key, so an id whose list of blocks is empty still counts.
    bool HasInvalidMeasurementsToBeResolved() const { return !mInvalidMeasurementBlockIds.isEmpty(); }
    bool HasUnsupportedOutputsToBeResolved() const { return !mUnsupportedOutputBlockIds.isEmpty(); }
    // QMap returns its keys in ascending order and as a new list, so the caller may change the
    // list without touching the map.
    QList<ExperimentUID> GetSensorsEUIDs() const { return mSensorBlockIds.keys(); }
    QList<ExperimentUID> GetMeasurementEUIDs() const { return mMeasurementBlockIds.keys(); }
    QList<ExperimentUID> GetInvalidMeasurementEUIDs() const { return mInvalidMeasurementBlockIds.keys(); }
    QList<ExperimentUID> GetInvalidOutputEUIDs() const { return mUnsupportedOutputBlockIds.keys(); }
    // Text and numeric outputs are kept in separate maps, and the flag picks which one is read.
    QList<ExperimentUID> GetCodeOutputs(bool numeric) const
    {
        return numeric ? mNumericCodeOutputBlockIds.keys() : mTextCodeOutputBlockIds.keys();
    }
    // An unknown id gives an empty list. The lookup uses value() and so adds no key, which the
    // tests for a non-empty map and the key lists rely on.
    QStringList GetBlockIdsForSensor(const ExperimentUID& id) const { return mSensorBlockIds.value(id); }
    QStringList GetBlockIdsForMeasurement(const ExperimentUID& id) const { return mMeasurementBlockIds.value(id); }
    QStringList GetBlockIdsForInvalidMeasurement(const ExperimentUID& id) const
    {
        return mInvalidMeasurementBlockIds.value(id);
    }
    QStringList GetBlockIdsForInvalidOutput(const ExperimentUID& id) const { return mUnsupportedOutputBlockIds.value(id); }
    // Looks in one map only: an output recorded as text gives an empty list when asked for as
    // numeric.
    QStringList GetBlockIdsForCodeOutput(bool numeric, const ExperimentUID& id) const
    {
        return numeric ? mNumericCodeOutputBlockIds.value(id) : mTextCodeOutputBlockIds.value(id);
    }

    // ---- fix-ups ----
    void SetPreImportXML(const QString& xml);
    void SetPreImportVariablesInfo(const QString& packed);
    // With compare false every variable goes to names and ids. With compare true these two get
    // only the variables that clash with the present workspace, and the names of the rest go to
    // others. The lists are appended to, not cleared.
    bool IdentifyBlocklyVariables(const QDomElement& workspace, bool compare, QStringList& names, QStringList& ids,
                                  QStringList& others);
    // Uses compare as IdentifyBlocklyVariables does, but returns whether a function was appended,
    // not whether one was seen, so it is false when definitions exist and none of them clash.
    bool IdentifyBlocklyFunctions(const QDomElement& workspace, bool compare, QStringList& names,
                                  QStringList& blockIds);
    // Entry i of xs and ys belongs to the same block. When the result is false, bounds has not
    // been written.
    static bool FindPositionOfBlocks(const QDomElement& workspace, QVector<int>& xs, QVector<int>& ys, QRect& bounds);
    QString HandleBlocklyVariableNameConflicts(const QString& xml, const QStringList& names, const QStringList& ids,
                                               bool merge);
    QString HandleBlocklyFunctionNameConflicts(const QString& xml, const QStringList& names,
                                               const QStringList& blockIds);
    static QString HandleRepositioningImportBlocks(const QString& xml, const QRect& visible, const QRect& bounds,
                                                   const QVector<int>& xs, const QVector<int>& ys);
    // Reports the first open conflict without removing it; ResolveImportedVariable does that, so
    // the two are called in turn until this one returns false.
    bool HasImportedVariableToResolve(QString& id, QString& name, QString& newName) const;
    // newName matters only for a rename. On false the conflict stays in the list and would be
    // offered again, so a loop has to look at the result.
    bool ResolveImportedVariable(bool rename, const QString& id, const QString& newName);
    QString GetResolvedXML() const { return mResolvedXML; }
    // On success the name is the range from nameStart up to but not including nameEnd, and
    // continueAt is where the next search may begin. On failure the out parameters may be partly
    // written.
    static bool FindInstanceOfVariableId(const QString& xml, const QString& id, int from, int& tagStart,
                                         int& continueAt, int& nameStart, int& nameEnd, bool& isParameter);
    // The index also serves for mPreImportVariableIds; -1 means that no name matches in any case.
    int FindIndexOfExistingVariableName(const QString& name) const;
    // The three lists hold the names to avoid, compared with case. The result differs from name
    // even if name itself is free, so call it only when a new name is wanted.
    static QString GenerateUniqueBlocklyName(const QString& name, const QStringList& a, const QStringList& b,
                                             const QStringList& c);
    static QString GenerateUniqueDataSourceName(const QString& name);
    static QString ConstructUniqueNameFormat(const QString& name, int& number);

    bool mReadsNonSensorMeasurements = false;
    // The imported text that ResolveImportedVariable edits step by step.
    QString mResolvedXML;
    QVector<ExperimentUID> mNonSensorMeasurementEUIDs;
    QVector<ExperimentUID> mUnsupportedOutputEUIDs;
    BlocklyXMLHardwareMapper mHardwareMapper;
    CodeOutputMap mTextCodeOutputs;
    CodeOutputMap mNumericCodeOutputs;
    BlockIdMap mTextCodeOutputBlockIds;
    BlockIdMap mNumericCodeOutputBlockIds;
    BlockIdMap mSensorBlockIds;
    BlockIdMap mMeasurementBlockIds;
    BlockIdMap mInvalidMeasurementBlockIds;
    BlockIdMap mUnsupportedOutputBlockIds;
    // Runs parallel to mPreImportVariableIds: a name's index finds its id, so both must grow
    // together.
    QStringList mPreImportVariableNames;
    QStringList mPreImportVariableIds;
    QStringList mPreImportFunctionNames;
    // Runs parallel to mConflictingVariableIds; a settled conflict is removed from both at the
    // same index.
    QStringList mConflictingVariableNames;
    QStringList mConflictingVariableIds;
    // Names the imported program brings or has been given, kept so that a later proposal does not
    // pick one of them again.
    QStringList mImportedVariableNames;

private:
    // Renames every element of the variable id in the text (step 4 of the conflict handling).
    QString RenameVariable(const QString& xml, const QString& id, const QString& name, const QString& newName);
    // Every saved id in the text replaced once by its live id.
    QString TranslateIds(const QString& text);
};
