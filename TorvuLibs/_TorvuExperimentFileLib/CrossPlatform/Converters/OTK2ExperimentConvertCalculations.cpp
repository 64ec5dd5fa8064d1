/*
 * Turns the calculations of the measurement list into measurements or constant sources and passes
 * their expressions on for conversion. The work goes in three passes that share mCalculationMap,
 * mIdentifierMap and the handled map: gather what each entry depends on, classify it and give it
 * an id, then put ids in place of variable names and convert. The order matters because an
 * expression may use a calculation further down the list, whose id must exist by then.
 */
#include "Converters/OTK2ExperimentConvert.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "JSON/JSONHelper.h"
#include "JSON/JSONHelper.h"
#include "Language/ZCalcParser.h"
#include "Resources/ZHWResourceInfo.h"

#include <QDebug>

#include <utility>

using ImportHelper::DataMeasurement;
using ImportHelper::DataSource;

namespace {

constexpr int kCustomUnit = 0x8000;

ExperimentUID NewId()
{
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

// Every occurrence of each name, also inside longer words, by its
// replacement; the first name in the list wins where two start at one place.
// One pass over the text, so the text put in for one variable (braced ids hold
// letters and digits) is never searched for the names of the others.
QString ReplaceVariables(const QString& text, const QList<std::pair<QString, QString>>& variables)
{
    QString result;
    int i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const auto& variable : variables) {
            // Names must not be empty, as an empty one would match without moving i;
            // ReadQualifiedCalculationVariable turns those away. With x replaced by y and y by z,
            // "x+y" becomes "y+z" and not "z+z".
            if (text.midRef(i, variable.first.size()) == variable.first) {
                result += variable.second;
                i += variable.first.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            result += text.at(i++);
    }
    return result;
}

} // namespace

bool OTK2ExperimentConvert::ConvertCalculationsSources(int, const rapidjson::Value& list, QMap<int, bool>& handled)
{
    const int count = int(list.Size());
    // Besides answering, this enters the index in handled with the value false.
    // IdentifyCalculationType looks for such keys, so the first pass must have gone over the whole
    // list before the second starts.
    auto pending = [&handled](int j) {
        if (handled.value(j, false))
            return false;
        handled[j] = false;
        return true;
    };

    for (int j = 2; j < count; ++j) {
        if (!pending(j))
            continue;
        CalculationInfo info;
        IdentifyCalculationDependencies(list[rapidjson::SizeType(j)], info.mDependencies);
        mCalculationMap.insert(j, info);
    }

    for (int j = 2; j < count; ++j) {
        if (!pending(j))
            continue;
        if (!IdentifyCalculationType(j, handled)) {
            qDebug() << "Did *not* see this coming!";
            continue;
        }
        const rapidjson::Value& entry = list[rapidjson::SizeType(j)];
        const ExperimentUID id = NewId();
        bool found = false;
        QString name;
        if (mCalculationMap[j].mDependsOnData) {
            DataMeasurement* measurement =
                CreateMeasurement(entry, id, ZData::DataSourceType::CalculationMeasurement, false, found);
            // Copied now, because the measurement is deleted below when the list has no slot for
            // it, and the parser still needs the name.
            name = measurement->mName;
            if (j < mMeasurementList.size()) {
                // The list owns its entries, so the placeholder or earlier measurement in the slot
                // is freed before the new one takes its place. Slot j belongs to entry j of the
                // document, which is how later lookups by index find it.
                delete mMeasurementList[j];
                mMeasurementList[j] = measurement;
            } else {
                delete measurement;
            }
        } else {
            DataSource* source = CreateDataSource(entry, id, ZData::DataSourceType::ImmediateCalculation, found);
            name = source->mName;
            if (size_t(j) < mConstantSources.size()) {
                delete mConstantSources[size_t(j)];
                mConstantSources[size_t(j)] = source;
            } else {
                delete source;
            }
        }
        mParser->AddDataMeasurement(name, id);
        mIdentifierMap.insert(j, id);
    }

    for (int j = 2; j < count; ++j) {
        if (!pending(j))
            continue;
        const rapidjson::Value& entry = list[rapidjson::SizeType(j)];
        // Run files go only after the expression was converted. An entry without
        // "calculationInformation" keeps both its files and its false mark in handled.
        if (ConvertCalculationInformation(entry, j)) {
            RemoveCalculationMeasurementRunList(entry);
            handled[j] = true;
        }
    }
    return true;
}

bool OTK2ExperimentConvert::IdentifyCalculationDependencies(const rapidjson::Value& entry,
                                                            std::vector<int>& dependencies)
{
    const rapidjson::Value* calculation = JSONHelper::FindObject(entry, "calculationInformation");
    const rapidjson::Value* variables = calculation ? JSONHelper::FindArray(*calculation, "variableList") : nullptr;
    if (!variables)
        return false;
    for (const rapidjson::Value& variable : variables->GetArray()) {
        const std::string name = JSONHelper::ReadString(variable, "variableName", std::string());
        const int index = JSONHelper::ReadIntEx(variable, "experimentMeasurementIndex", -1);
        // Only a named variable with an index counts as a dependency. An entry whose variables all
        // lack one ends up with an empty list, like a calculation of pure constants.
        if (!name.empty() && index >= 0)
            dependencies.push_back(index);
    }
    return true;
}

// Decides between a constant source and a measurement. No dependencies means constant; one
// dependency with a key in handled means that it depends on data. If none has a key, the result is
// false and the caller skips the entry, which then gets no id in that pass.
bool OTK2ExperimentConvert::IdentifyCalculationType(int index, QMap<int, bool>& handled)
{
    CalculationInfo& info = mCalculationMap[index];
    if (info.mIdentified)
        return true;
    if (info.mDependencies.empty()) {
        info.mDependsOnData = false;
        info.mIdentified = true;
        return true;
    }
    for (int dependency : info.mDependencies) {
        // The key alone counts, not its value: an entry still marked false is enough.
        if (handled.contains(dependency)) {
            info.mDependsOnData = true;
            info.mIdentified = true;
            return true;
        }
    }
    info.mDependsOnData = false;
    info.mIdentified = false;
    return false;
}

bool OTK2ExperimentConvert::ConvertCalculationInformation(const rapidjson::Value& entry, int index)
{
    const rapidjson::Value* calculation = JSONHelper::FindObject(entry, "calculationInformation");
    if (!calculation)
        return false;
    const ExperimentUID id = mIdentifierMap.value(index, ZData::NullDataSourceID);
    const QString name = JSONHelper::ReadQString(*calculation, "name", QStringLiteral("Calc"));
    const QString infix = JSONHelper::ReadQString(*calculation, "infixExpression", QString());
    const int angleMode = JSONHelper::ReadInt(*calculation, "angleMode", 2);
    const DataMeasurement* measurement = index >= 0 && index < mMeasurementList.size() ? mMeasurementList.at(index)
                                                                                      : nullptr;
    // The measurement's own name goes on the left, as that is the name the second pass gave to the
    // parser; the document's name is used when the slot is empty.
    const QString left = measurement ? measurement->mName : name;

    QList<std::pair<QString, QString>> replacements;
    if (const rapidjson::Value* variables = JSONHelper::FindArray(*calculation, "variableList")) {
        for (const rapidjson::Value& variable : variables->GetArray()) {
            QString find, replacement;
            if (ReadQualifiedCalculationVariable(variable, find, replacement))
                replacements.append({find, replacement});
        }
    }
    const QString text = ReplaceVariables(left + QLatin1Char('=') + infix, replacements);

    // An expression of an unclassified calculation has no id of its own; it
    // gets a new one. With the null id the calculator would make its data
    // source in the running engine, whose calculations would then keep
    // pointers into this converter's symbols.
    const ExperimentUID given = id.isNull() ? NewId() : id;
    ExperimentUID result = id;
    ConvertExpressionString(text, angleMode, 1, given, result);
    mIdentifierMap.insert(index, result);
    return true;
}

// Gives the text to find and what to put in its place. A variable with a known id becomes a
// bracketed id, with its unit if it has one. Failing that, a bracketed name gets its unit text
// added. False means that the name stays in the expression as it is.
bool OTK2ExperimentConvert::ReadQualifiedCalculationVariable(const rapidjson::Value& variable, QString& find,
                                                             QString& replacement)
{
    const QString name = JSONHelper::ReadQString(variable, "variableName", QString());
    if (name.isEmpty())
        return false;
    const int index = JSONHelper::ReadIntEx(variable, "experimentMeasurementIndex", -1);
    find = name;
    const bool bracketed = name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'));
    if (!bracketed && index < 0)
        return false;
    const int unit = mConversionHelper
        ? int(mConversionHelper->MeridelUnitTypeFromOstraUnitID(JSONHelper::ReadInt(variable, "standardUnitId", 0)))
        : 0;

    if (index >= 0 && mIdentifierMap.contains(index)) {
        // The character 0x1A encloses the id and 0x1B parts it from the unit number, which is left
        // out when the unit is 0.
        replacement = QStringLiteral("[") + QChar(0x1A) + mIdentifierMap.value(index).toString();
        if (unit != 0)
            replacement += QChar(0x1B) + QString::number(unit);
        replacement += QChar(0x1A) + QStringLiteral("]");
        return true;
    }
    if (!bracketed)
        return false;

    QString unitText;
    if (unit >= 1 && unit <= 32767) {
        unitText = ZHWResourceInfo::Instance()->GetLocalizedUnitName(ZData::UnitType::Enum(unit));
    } else if (unit == kCustomUnit) {
        // The default is the list's size, which fails the range check below, so a missing index
        // gives no unit text.
        const int k = JSONHelper::ReadInt(variable, "experimentMeasurementIndex", mMeasurementList.size());
        if (k >= 0 && k < mMeasurementList.size() && mMeasurementList.at(k))
            unitText = mMeasurementList.at(k)->mCustomUnitString;
    }
    if (unitText.isEmpty())
        return false;
    // Drops the closing bracket and adds the unit before a new one: "[T]" with the unit text "s"
    // becomes "[T (s)]".
    replacement = name.left(name.size() - 1) + QStringLiteral(" (") + unitText + QStringLiteral(")]");
    return true;
}

// Deletes the files named by the entry's runs. Only the path is wanted from
// GetRunNumberAndFileName, so the run number is ignored. An entry without runs counts as done.
bool OTK2ExperimentConvert::RemoveCalculationMeasurementRunList(const rapidjson::Value& entry)
{
    const rapidjson::Value* runs = JSONHelper::FindArray(entry, "runList");
    if (!runs)
        return true;
    for (const rapidjson::Value& run : runs->GetArray()) {
        QString path;
        GetRunNumberAndFileName(run, path);
        RemoveRunFile(path);
    }
    return true;
}
