/*
 * Builds, walks and frees the trees used for summaries: a request tree names the kinds of things
 * wanted, and a result tree points at the things found. The base class handles the child list and
 * gets new nodes from the virtual MakeChild, so a result tree grows result nodes and its overrides
 * can cast children statically. A node's type decides how its untyped payload is read and whether
 * the node deletes it. Children belong to their parent, so deleting the root frees the tree.
 */
#include "Sources/ZDataSummary.h"

#include "DataSets/IDataInfo.h"
#include "Sources/IAnalysisObjectInfo.h"
#include "Sources/IDataSource.h"
#include "Zelka/ISensor.h"
#include "Zelka/IVideoSensor.h"

// In a destructor this call runs the base version of Clear. For a result node the payload is
// already gone by then, and the children go last.
ZDataSummaryDefinition::~ZDataSummaryDefinition() { Clear(); }

void ZDataSummaryDefinition::Clear()
{
    for (ZDataSummaryDefinition* child : mChildren) {
        child->Clear();
        delete child;
    }
    // Emptying the list leaves no dangling pointers, so a second Clear, such as the one from the
    // destructor, finds nothing to do.
    mChildren.clear();
}

ZDataSummaryDefinition* ZDataSummaryDefinition::MakeChild(ZDataSummaryType::Enum type) const
{
    return new ZDataSummaryDefinition(type);
}

ZDataSummaryDefinition* ZDataSummaryDefinition::AddChildGroup(ZDataSummaryType::Enum type)
{
    // Root has code 1 and is refused, as the node types start at 2. Callers that chain on the
    // result must pass a valid code.
    if (!ZDataSummaryType::IsNodeType(type))
        return nullptr;
    ZDataSummaryDefinition* child = MakeChild(type);
    mChildren.append(child);
    return child;
}

ZDataSummaryDefinition* ZDataSummaryDefinition::InsertChildGroup(int index, ZDataSummaryType::Enum type)
{
    // With three children the indexes 0 to 2 are accepted and 3 is refused, so an empty node takes
    // no insertion; appending is left to AddChildGroup.
    if (index < 0 || index >= mChildren.size() || !ZDataSummaryType::IsNodeType(type))
        return nullptr;
    ZDataSummaryDefinition* child = MakeChild(type);
    mChildren.insert(index, child);
    return child;
}

ZDataSummaryDefinition* ZDataSummaryDefinition::GetChildAtIndex(int index) const
{
    return index >= 0 && index < mChildren.size() ? mChildren.at(index) : nullptr;
}

// Looks at direct children only, from the back: for child types 2, 11, 2 a search for 2 gives
// index 2.
int ZDataSummaryDefinition::GetChildIndexOfSummaryType(ZDataSummaryType::Enum type) const
{
    for (int i = mChildren.size() - 1; i >= 0; --i)
        if (mChildren.at(i)->mType == type)
            return i;
    return -1;
}

ZDataSummary::~ZDataSummary()
{
    if (mPayload) {
        // Deleting through void* would run no destructor and leak the strings in the record, so
        // the type picks the cast. It must therefore not change while a payload is set. Sensors,
        // cameras, sources and data sets are borrowed and left alone.
        if (ZDataSummaryType::IsDataParamRefType(mType))
            delete static_cast<ZDataSummaryParameterReference*>(mPayload);
        else if (ZDataSummaryType::IsCategoryType(mType))
            delete static_cast<ZDataSummaryCategoryInfo*>(mPayload);
        mPayload = nullptr;
    }
}

// The child starts with its parent's text; later changes to the parent's text do not reach it.
ZDataSummaryDefinition* ZDataSummary::MakeChild(ZDataSummaryType::Enum type) const
{
    auto* child = new ZDataSummary(type);
    child->mText = mText;
    return child;
}

ZDataSummary* ZDataSummary::AddChildGroup(ZDataSummaryType::Enum type)
{
    // The cast holds because MakeChild above creates the node, and a refused type passes through
    // as null.
    return static_cast<ZDataSummary*>(ZDataSummaryDefinition::AddChildGroup(type));
}

ZDataSummary* ZDataSummary::InsertChildGroup(int index, ZDataSummaryType::Enum type)
{
    return static_cast<ZDataSummary*>(ZDataSummaryDefinition::InsertChildGroup(index, type));
}

ZDataSummary* ZDataSummary::GetChildAtIndex(int index) const
{
    return static_cast<ZDataSummary*>(ZDataSummaryDefinition::GetChildAtIndex(index));
}

// Accepts codes 2 to 4. The payload must have been stored as an ISensor pointer, because a cast
// from void* cannot adjust a pointer to another base class.
Zelka::ISensor* ZDataSummary::GetSensor() const
{
    // Type 5 holds a camera, which is no ISensor.
    return mType >= ZDataSummaryType::Sensor && mType <= ZDataSummaryType::SensorWithID33002
        ? static_cast<Zelka::ISensor*>(mPayload)
        : nullptr;
}

Zelka::IVideoSensor* ZDataSummary::GetVideoSensor() const
{
    return mType == ZDataSummaryType::VideoSensor ? static_cast<Zelka::IVideoSensor*>(mPayload) : nullptr;
}

ZData::IAnalysisObjectInfo* ZDataSummary::GetAnalysisObjectInfo() const
{
    return mType == ZDataSummaryType::AnalysisObject ? static_cast<ZData::IAnalysisObjectInfo*>(mPayload) : nullptr;
}

ZData::IDataSource* ZDataSummary::GetDataSource() const
{
    return mType == ZDataSummaryType::DataSource ? static_cast<ZData::IDataSource*>(mPayload) : nullptr;
}

ZData::IDataInfo* ZDataSummary::GetDataInfo() const
{
    return mType == ZDataSummaryType::DataSet ? static_cast<ZData::IDataInfo*>(mPayload) : nullptr;
}

ZDataSummaryParameterReference* ZDataSummary::GetDataParameterReference() const
{
    return ZDataSummaryType::IsDataParamRefType(mType) ? static_cast<ZDataSummaryParameterReference*>(mPayload)
                                                       : nullptr;
}

ZDataSummaryCategoryInfo* ZDataSummary::GetCategory() const
{
    return ZDataSummaryType::IsCategoryType(mType) ? static_cast<ZDataSummaryCategoryInfo*>(mPayload) : nullptr;
}

// A null payload gives an empty name, as do types without a case here, such as IndexCategory or
// HiddenSources.
QString ZDataSummary::GetItemName() const
{
    using namespace ZDataSummaryType;
    switch (mType) {
    case Sensor:
        return GetSensor() ? GetSensor()->GetName() : QString();
    case VideoSensor:
        return GetVideoSensor() ? GetVideoSensor()->GetName() : QString();
    case AnalysisObject:
        return GetAnalysisObjectInfo() ? GetAnalysisObjectInfo()->GetName() : QString();
    case DataSource:
        return GetDataSource() ? GetDataSource()->GetLongName() : QString();
    case DataSet:
        return GetDataInfo() ? GetDataInfo()->GetName() : QString();
    case ClockCategory:
    case UserEnteredDataCategory:
    case CalculationsCategory:
    case CalculationsCategory2:
    case ExperimentConstantsCategory:
    case VideoCategory:
    case VideoAnalysisCategory:
    case HistogramCategory:
    case SenseAndControlCategory:
        return GetCategory() ? GetCategory()->mLabel : QString();
    default:
        return QString();
    }
}

// Walks depth first and leaves out the starting node itself. A sensor "A" holding a source "B"
// gives "A", then " B" on the next line; a nameless child still gets its own line.
QString ZDataSummary::toString(const ZDataSummary* node, int level)
{
    QString text;
    if (!node)
        return text;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        const ZDataSummary* child = node->GetChildAtIndex(i);
        text += QString(level, QLatin1Char(' ')) + child->GetItemName() + QLatin1Char('\n');
        text += toString(child, level + 1);
    }
    return text;
}
