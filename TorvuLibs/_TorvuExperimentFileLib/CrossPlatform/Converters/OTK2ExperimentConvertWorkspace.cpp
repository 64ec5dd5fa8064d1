// The workspace step of the zipped-format converter: every page document of
// the table of contents brought to the current display-item form.
#include "Converters/OTK2ExperimentConvert.h"

#include "Converters/OTK2PageJson.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "JSON/JSONHelper.h"
#include "JSON/JSONHelper.h"
#include "Namespaces/Namespace.h"
#include "Namespaces/ZNumberedObjectID.h"
#include "Resources/ZHWResourceInfo.h"
#include "Xml/DomUtils.h"

#include <QDomDocument>

#include <algorithm>

namespace {

// A unit type of this value makes AdjustPageDisplayItemConfiguration take the unit text from the
// data source itself, as no localized name is looked up for it.
constexpr int kCustomUnit = 0x8000;
// Flags for run indexes beyond this are not written: a crafted index would
// otherwise ask for billions of them.
constexpr int kMaximumVisibleRunIndex = 65535;

// The string is built with its stored length, so an embedded NUL survives the copy and
// IsPlainPageFileName can refuse the name. A missing member or one of another type gives an empty
// string.
std::string Text(const rapidjson::Value& entry, const char* name)
{
    const rapidjson::Value* value = JSONHelper::FindMember(entry, name);
    return value && value->IsString() ? std::string(value->GetString(), value->GetStringLength()) : std::string();
}

} // namespace

// Both kinds of slash are refused on every platform, and "." and ".." only as whole names:
// "page..1.json" passes, "a/b.json" does not.
bool OTK2ExperimentConvert::IsPlainPageFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
           && name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Rewrites the pages first, then appends the elements the workbook needs. Without a helper, or for
// a desired file type other than 7, neither the pages nor the element are touched.
void OTK2ExperimentConvert::ImportWorkspace(QDomElement& workbook)
{
    if (!mConversionHelper || mConversionHelper->GetDesiredFileType() != 7)
        return;
    std::vector<std::string> jsonFiles;
    std::vector<std::string> htmlFiles;
    EnumeratePageFileNames(jsonFiles, htmlFiles);
    for (const std::string& jsonFile : jsonFiles) {
        AdjustPageDisplayItemConfigurations(jsonFile);
        // Runs once per table-of-contents entry, even when the page was refused or left unchanged,
        // so the numbering follows the table and not the rewrites.
        Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::WorkBookPage);
    }

    QDomDocument document = workbook.ownerDocument();
    // Added empty, and before the early return below, so it is present with or without a signal
    // generator.
    workbook.appendChild(document.createElement(QStringLiteral("ViewModels")));
    if (!mSignalGeneratorPresent)
        return;
    QDomElement state = document.createElement(QStringLiteral("SigGenState"));
    DomUtils::WriteBool(state, QStringLiteral("RecordVoltage"), mRecordVoltage);
    DomUtils::WriteBool(state, QStringLiteral("RecordCurrent"), mRecordCurrent);
    DomUtils::WriteBool(state, QStringLiteral("EnableOnRecord"), mEnableOnRecord);
    DomUtils::WriteDouble(state, QStringLiteral("MaximumFrequency"), mMaximumFrequency);
    workbook.appendChild(state);
}

// Needs only the count; the two lists are filled and dropped. Without a readable table of contents
// the result is 0.
int OTK2ExperimentConvert::NumberOfWorkbookPagesFromTableOfContents()
{
    std::vector<std::string> jsonFiles;
    std::vector<std::string> htmlFiles;
    return EnumeratePageFileNames(jsonFiles, htmlFiles);
}

// Appends one name to each list per entry, so the same position in both lists means the same page.
// The lists are not cleared first; callers pass empty ones.
int OTK2ExperimentConvert::EnumeratePageFileNames(std::vector<std::string>& jsonFileNames,
                                                  std::vector<std::string>& htmlFileNames)
{
    rapidjson::Document toc;
    if (!mConversionHelper || !mConversionHelper->ReadTableOfContents(toc))
        return 0;
    const rapidjson::Value* pages = JSONHelper::FindArray(toc, "tableOfContents");
    if (!pages)
        return 0;
    // An entry without a text "jsonFile" still counts as a page; its empty
    // name reads nothing.
    for (const rapidjson::Value& entry : pages->GetArray()) {
        jsonFileNames.push_back(Text(entry, "jsonFile"));
        htmlFileNames.push_back(Text(entry, "htmlFile"));
    }
    return int(pages->Size());
}

// Edits the parsed page in memory and writes it back only if some step reported a change. True
// means the file was rewritten; a refused name, an unreadable page or one without items gives
// false.
bool OTK2ExperimentConvert::AdjustPageDisplayItemConfigurations(const std::string& jsonFileName)
{
    // Only names inside the configuration folder: "../x.json" would read and
    // rewrite a file outside the workbook.
    if (!mConversionHelper || !IsPlainPageFileName(jsonFileName))
        return false;
    rapidjson::Document page;
    if (!mConversionHelper->ReadPageJSON(jsonFileName, page))
        return false;
    rapidjson::Value* items = JSONHelper::FindMember(page, "items");
    if (!items || !items->IsArray() || items->Empty())
        return false;

    bool changed = false;
    for (rapidjson::Value& item : items->GetArray()) {
        const rapidjson::Value* typeValue = JSONHelper::FindMember(item, "displayType");
        if (!typeValue || !typeValue->IsString())
            continue;
        const std::string type(typeValue->GetString(), typeValue->GetStringLength());
        if (type == "GRAPH" || type == "SCOPE" || type == "BARGRAPH") {
            const bool bar = type == "BARGRAPH";
            // The call stands to the left of "|| changed" here and below: the other way round, an
            // earlier change would short-circuit it and leave the later lists unconverted.
            if (rapidjson::Value* list = JSONHelper::FindMember(item, "xAxisList"))
                changed = AdjustPageDisplayItemListConfigurations(*list, true, bar, page) || changed;
            // Axes of all three graph kinds get a new axisID, but only those of a bar graph get a
            // measurementType.
            if (rapidjson::Value* list = JSONHelper::FindMember(item, "yAxisList"))
                changed = AdjustPageDisplayItemListConfigurations(*list, true, bar, page) || changed;
            // The item gains members below; the axis list is looked up again
            // rather than held across them.
            rapidjson::Value* yAxisList = JSONHelper::FindMember(item, "yAxisList");
            // A null value stands for the missing axis list, since ConvertNamedAnnotations takes a
            // reference.
            rapidjson::Value none;
            changed = ConvertNamedAnnotations(item, yAxisList ? *yAxisList : none, page) || changed;
            // Counting moves from zero-based to one-based along with the name: activeRunIndex 0
            // becomes activeRunNumber 1.
            const bool activeRun = AdjustPageDisplayItemIndex(item, "activeRunIndex", "activeRunNumber", 1, page);
            changed = activeRun || changed;
            if (bar) {
                // activeRunIndex is already gone at this point, so this call can only move a plain
                // runIndex.
                if (activeRun)
                    ConvertDisplayItemRunIndexConfiguration(item, page);
                continue;
            }
            // Moves the other way from the run index: 1 becomes 0. A value of 0 would turn
            // negative, so it is kept and the run conversion inside this branch is skipped.
            if (AdjustPageDisplayItemIndex(item, "activeYAxisIndex", -1, page)) {
                ConvertDisplayItemRunIndexConfiguration(item, page);
                changed = true;
            }
            changed = AdjustPageDisplayItemIndex(item, "customSeriesYAxisIndex", -1, page) || changed;
        } else if (type == "TABLE") {
            // Columns are no axes, so they get no axisID, but they do get the measurementType.
            if (rapidjson::Value* list = JSONHelper::FindMember(item, "columns"))
                changed = AdjustPageDisplayItemListConfigurations(*list, false, true, page) || changed;
        } else if (type == "DIGITS" || type == "METER") {
            // These items carry their measurement directly instead of in a list, and their active
            // run ends up as runNumber, not activeRunNumber.
            if (AdjustPageDisplayItemConfiguration(item, page)) {
                ConvertDigitsMeterActiveRunIndexConfiguration(item, page);
                changed = true;
            }
        }
    }
    if (!changed)
        return false;
    mConversionHelper->WritePageJSON(jsonFileName, page);
    return true;
}

// Handles the elements of an axis or column list; entries that are not objects are passed over.
// The document is needed for its allocator, which must own whatever is added to the page.
bool OTK2ExperimentConvert::AdjustPageDisplayItemListConfigurations(rapidjson::Value& list, bool addAxisID,
                                                                   bool addMeasurementType,
                                                                   rapidjson::Document& document)
{
    if (!list.IsArray() || list.Empty())
        return false;
    auto& allocator = document.GetAllocator();
    bool changed = false;
    for (rapidjson::Value& element : list.GetArray()) {
        if (!element.IsObject())
            continue;
        if (addAxisID) {
            OTK2PageJson::RemoveAll(element, "axisID");
            // The identifier is drawn anew on each conversion, so one object in the list is enough
            // to mark the page as changed.
            JSONHelper::WriteQString(element, "axisID",
                                     ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID().toString(),
                                     allocator);
            changed = true;
        }
        // Must come before AdjustPageDisplayItemConfiguration, which removes the measurementIndex
        // read here.
        if (addMeasurementType) {
            bool found = false;
            const int index = JSONHelper::ReadIntEx(element, "measurementIndex", 0, &found);
            const ImportHelper::DataSource* source = nullptr;
            // The found flag matters because the fallback 0 is itself a valid index. A null slot
            // in mMeasurementList may be a constant, which mConstantSources holds under the same
            // index.
            if (found && index >= 0 && index < mMeasurementList.size()) {
                source = mMeasurementList.at(index);
                if (!source && size_t(index) < mConstantSources.size())
                    source = mConstantSources[size_t(index)];
            }
            // With no source, a measurementType already in the element stays as it was.
            if (source) {
                OTK2PageJson::RemoveAll(element, "measurementType");
                JSONHelper::WriteInt(element, "measurementType", source->mDataSourceType, allocator);
                changed = true;
            }
        }
        // Run indexes are moved only where the measurement resolved to a source; visible runs
        // below are converted either way.
        if (AdjustPageDisplayItemConfiguration(element, document)) {
            ConvertDisplayItemRunIndexConfiguration(element, document);
            changed = true;
        }
        changed = ConvertVisibleRuns(element, document) || changed;
    }
    return changed;
}

// Replaces measurementIndex and unitId by the current measurement fields. True means a real source
// was found, and callers convert the run index only then. An item without a measurementIndex is
// left alone.
bool OTK2ExperimentConvert::AdjustPageDisplayItemConfiguration(rapidjson::Value& item, rapidjson::Document& document)
{
    if (!item.IsObject())
        return false;
    bool found = false;
    const int index = JSONHelper::ReadIntEx(item, "measurementIndex", 0, &found);
    if (!found)
        return false;
    // Read now because ConvertDisplayItemMeasUnitConfiguration removes the member before the new
    // fields are added.
    const int unitId = JSONHelper::ReadIntEx(item, "unitId", -2);

    // The map alone decides whether an index is known; it says nothing about the lengths of the
    // two source lists, hence the separate range checks.
    if (mIdentifierMap.contains(index)) {
        // A constant or an unclassified calculation has an identifier but no
        // measurement: the constant names the display, else it shows as empty.
        const ImportHelper::DataSource* source =
            index >= 0 && index < mMeasurementList.size() ? mMeasurementList.at(index) : nullptr;
        if (!source && index >= 0 && size_t(index) < mConstantSources.size())
            source = mConstantSources[size_t(index)];
        if (!source) {
            ConvertDisplayItemMeasUnitConfiguration(item, ZData::NullDataSourceID,
                                                    mConversionHelper->GetEmptyMeasurementName(), -1, QString(),
                                                    document);
            return false;
        }
        const int unitType = int(mConversionHelper->MeridelUnitTypeFromOstraUnitID(unitId));
        // Stays empty when there is no resource instance to name a standard unit.
        QString unitName;
        if (unitType == kCustomUnit)
            unitName = source->mCustomUnitString;
        else if (const ZHWResourceInfo* resources = ZHWResourceInfo::Instance())
            unitName = resources->GetLocalizedUnitName(ZData::UnitType::Enum(unitType));
        ConvertDisplayItemMeasUnitConfiguration(item, mIdentifierMap.value(index), source->mName, unitType, unitName,
                                                document);
        return true;
    }
    // Any other index missing from the map falls through, and the item keeps its old members.
    if (index == -1) {
        // Rewritten but reported unchanged: its run index stays.
        ConvertDisplayItemMeasUnitConfiguration(item, ZData::NullDataSourceID,
                                                mConversionHelper->GetEmptyMeasurementName(), -1, QString(), document);
    }
    return false;
}

void OTK2ExperimentConvert::ConvertDisplayItemMeasUnitConfiguration(rapidjson::Value& item, const ExperimentUID& euid,
                                                                    const QString& name, int unitType,
                                                                    const QString& unitName,
                                                                    rapidjson::Document& document)
{
    // The old members go first, so the item does not end up describing its measurement in both
    // forms.
    OTK2PageJson::RemoveAll(item, "measurementIndex");
    OTK2PageJson::RemoveAll(item, "unitId");
    AddDisplayItemConfiguration(item, euid, name, unitType, unitName, document);
}

// Moves an integer member by delta under a new name. A missing member, a null new name or a
// negative result returns false and leaves the item as it was.
bool OTK2ExperimentConvert::AdjustPageDisplayItemIndex(rapidjson::Value& item, const char* name, const char* newName,
                                                       int delta, rapidjson::Document& document)
{
    int value = 0;
    if (!newName || !JSONHelper::GetInt(item, name, value))
        return false;
    // Widened before adding: 2147483647 plus 1 would overflow an int, but here gives 2147483648,
    // which AddInteger stores as a 64-bit number.
    const long long moved = static_cast<long long>(value) + delta;
    if (moved < 0)
        return false;
    // Removal must precede the addition: when both names are equal, the other order would delete
    // the new value too.
    OTK2PageJson::RemoveAll(item, name);
    OTK2PageJson::AddInteger(item, newName, moved, document.GetAllocator());
    return true;
}

// Keeps the member's name and shifts only its value.
bool OTK2ExperimentConvert::AdjustPageDisplayItemIndex(rapidjson::Value& item, const char* name, int delta,
                                                       rapidjson::Document& document)
{
    return AdjustPageDisplayItemIndex(item, name, name, delta, document);
}

// Turns zero-based run indexes into one-based run numbers, so runIndex 2 becomes runNumber 3.
// Unlike AdjustPageDisplayItemIndex it has no lower bound: -1 becomes 0.
bool OTK2ExperimentConvert::ConvertDisplayItemRunIndexConfiguration(rapidjson::Value& item,
                                                                    rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    bool changed = false;
    int value = 0;
    if (JSONHelper::GetInt(item, "runIndex", value)) {
        OTK2PageJson::RemoveAll(item, "runIndex");
        OTK2PageJson::AddInteger(item, "runNumber", static_cast<long long>(value) + 1, allocator);
        changed = true;
    }
    // Finds nothing on a graph item whose activeRunIndex was already moved; it takes effect on
    // list elements that carry their own.
    if (JSONHelper::GetInt(item, "activeRunIndex", value)) {
        OTK2PageJson::RemoveAll(item, "activeRunIndex");
        OTK2PageJson::AddInteger(item, "activeRunNumber", static_cast<long long>(value) + 1, allocator);
        changed = true;
    }
    return changed;
}

// Writes the active run as runNumber and leaves a plain runIndex alone. The result is true even
// when there was nothing to move.
bool OTK2ExperimentConvert::ConvertDigitsMeterActiveRunIndexConfiguration(rapidjson::Value& item,
                                                                          rapidjson::Document& document)
{
    int value = 0;
    if (JSONHelper::GetInt(item, "activeRunIndex", value)) {
        OTK2PageJson::RemoveAll(item, "activeRunIndex");
        OTK2PageJson::AddInteger(item, "runNumber", static_cast<long long>(value) + 1, document.GetAllocator());
    }
    return true;
}

// Brings either old form of run visibility to one array of flags, in which the position is the
// one-based run number and position 0 belongs to no run.
bool OTK2ExperimentConvert::ConvertVisibleRuns(rapidjson::Value& element, rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    if (const rapidjson::Value* indexes = JSONHelper::FindMember(element, "visibleRunIndexes")) {
        if (!indexes->IsArray())
            return false;
        rapidjson::Value flags(rapidjson::kArrayType);
        // This leading false shifts the flags by one: [true, false] becomes [false, true, false],
        // so the flag of index 0 lands at position 1.
        flags.PushBack(false, allocator);
        for (const rapidjson::Value& flag : indexes->GetArray()) {
            // Flags are gathered aside, so an entry of another type leaves the element unaltered.
            // Null counts as not visible.
            if (!flag.IsBool() && !flag.IsNull())
                return false;
            flags.PushBack(flag.IsBool() && flag.GetBool(), allocator);
        }
        // The pointer into the old array is dead from here on. The list form goes as well, since
        // the flags win when both are present.
        OTK2PageJson::RemoveAll(element, "visibleRunIndexes");
        OTK2PageJson::RemoveAll(element, "visibleRunList");
        element.AddMember("visibleRunIndexes", flags, allocator);
        return true;
    }
    const rapidjson::Value* list = JSONHelper::FindMember(element, "visibleRunList");
    if (!list || !list->IsArray())
        return false;
    // The whole list is checked before anything is built or removed, so one bad entry keeps the
    // original list.
    for (const rapidjson::Value& run : list->GetArray())
        if (!run.IsInt() || run.GetInt() > kMaximumVisibleRunIndex)
            return false;
    rapidjson::Value flags(rapidjson::kArrayType);
    for (const rapidjson::Value& run : list->GetArray()) {
        // For the ascending list [0, 2], run 0 pads to one flag and adds true, then run 2 pads to
        // three and adds true: [false, true, false, true]. The clamp to -1 keeps a negative index
        // from wrapping to a huge unsigned size.
        const rapidjson::SizeType wanted = rapidjson::SizeType(std::max(run.GetInt(), -1) + 1);
        while (flags.Size() < wanted)
            flags.PushBack(false, allocator);
        flags.PushBack(true, allocator);
    }
    OTK2PageJson::RemoveAll(element, "visibleRunList");
    element.AddMember("visibleRunIndexes", flags, allocator);
    return true;
}
