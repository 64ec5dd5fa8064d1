#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QList>
#include <QString>

namespace Zelka {
class ISensor;
class IVideoSensor;
} // namespace Zelka

namespace ZData {
class IAnalysisObjectInfo;
class IDataInfo;
class IDataSource;
} // namespace ZData

// The kind of a node of a summary request or result.
namespace ZDataSummaryType {

enum Enum : qint32 {
    Invalid = 0,
    Root = 1,
    Sensor = 2,
    NonExpansionPortSensors = 3,
    SensorWithID33002 = 4,
    VideoSensor = 5,
    AnalysisObject = 6,
    CalculationGroup = 7,
    CalculatedConstantGroup = 8,
    ExperimentalConstantGroup = 9,
    ImmediateCalculationGroup = 10,
    DataSource = 11,
    DataSet = 12,
    DataParameterReference = 13,
    IndexCategory = 14,
    ClockCategory = 15,
    FrequencyCategory = 16,
    UserEnteredDataCategory = 17,
    CalculationsCategory = 18,
    CalculationsCategory2 = 19,
    ExperimentConstantsCategory = 20,
    VideoCategory = 21,
    VideoCategory2 = 22,
    VideoAnalysisCategory = 23,
    HistogramCategory = 24,
    TrialParametersCategory = 25,
    SystemTrialParameters = 26,
    RunParametersCategory = 27,
    SystemRunParameters = 28,
    SenseAndControlCategory = 29,
    HiddenSources = 30,
};

constexpr Enum kFirstNodeType = Sensor;
constexpr Enum kLastNodeType = HiddenSources;

inline bool IsNodeType(Enum type) { return type >= kFirstNodeType && type <= kLastNodeType; }
// Part of the operations this class offers; only the tests call it today.
inline bool IsSensorType(Enum type) { return type >= Sensor && type <= VideoSensor; }
inline bool IsCategoryType(Enum type) { return type >= IndexCategory && type <= HiddenSources; }
inline bool IsDataParamRefType(Enum type) { return type == DataParameterReference; }

} // namespace ZDataSummaryType

class ZDataSummary;

// The payload of a category node.
struct ZDataSummaryCategoryInfo
{
    QString mLabel;
    // Another node of the same result tree; not owned.
    ZDataSummary* mLinkedNode = nullptr;
};

// The payload of a data-parameter reference node.
struct ZDataSummaryParameterReference
{
    QString mParameterName;
    qint32 mDataGroup = 0;
    ExperimentUID mParameterID;
};

// A summary request: each node lists the things of its type under its parent's things.
class ZDataSummaryDefinition
{
public:
    ZDataSummaryDefinition() : mType(ZDataSummaryType::Root) {}
    // Codes outside 2..30 make an invalid node.
    explicit ZDataSummaryDefinition(ZDataSummaryType::Enum type)
        : mType(ZDataSummaryType::IsNodeType(type) ? type : ZDataSummaryType::Invalid)
    {
    }
    virtual ~ZDataSummaryDefinition();
    ZDataSummaryDefinition(const ZDataSummaryDefinition&) = delete;
    ZDataSummaryDefinition& operator=(const ZDataSummaryDefinition&) = delete;

    // Deletes the whole subtree below this node; the node keeps its type.
    virtual void Clear();
    // Null for codes outside 2..30.
    virtual ZDataSummaryDefinition* AddChildGroup(ZDataSummaryType::Enum type);
    // Inserts before an existing child only; null otherwise.
    virtual ZDataSummaryDefinition* InsertChildGroup(int index, ZDataSummaryType::Enum type);
    virtual ZDataSummaryDefinition* GetChildAtIndex(int index) const;
    // The last child of that type, or -1.
    // Part of the operations this class offers; only the tests call it today.
    int GetChildIndexOfSummaryType(ZDataSummaryType::Enum type) const;
    int GetChildCount() const { return mChildren.size(); }

    ZDataSummaryType::Enum mType;
    QList<ZDataSummaryDefinition*> mChildren;

protected:
    virtual ZDataSummaryDefinition* MakeChild(ZDataSummaryType::Enum type) const;
};

// A summary result: one node per thing found, pointing at it.
class ZDataSummary : public ZDataSummaryDefinition
{
public:
    ZDataSummary() = default;
    explicit ZDataSummary(ZDataSummaryType::Enum type) : ZDataSummaryDefinition(type) {}
    ~ZDataSummary() override;

    ZDataSummary* AddChildGroup(ZDataSummaryType::Enum type) override;
    ZDataSummary* InsertChildGroup(int index, ZDataSummaryType::Enum type) override;
    ZDataSummary* GetChildAtIndex(int index) const override;

    // Each answers the payload when the node's type matches, null otherwise.
    Zelka::ISensor* GetSensor() const;
    Zelka::IVideoSensor* GetVideoSensor() const;
    ZData::IAnalysisObjectInfo* GetAnalysisObjectInfo() const;
    ZData::IDataSource* GetDataSource() const;
    ZData::IDataInfo* GetDataInfo() const;
    // Part of the operations this class offers; only the tests call it today.
    ZDataSummaryParameterReference* GetDataParameterReference() const;
    ZDataSummaryCategoryInfo* GetCategory() const;

    QString GetItemName() const;
    // One line per node below this one, indented one space per level.
    QString toString() const { return toString(this, 0); }
    static QString toString(const ZDataSummary* node, int level);

    // Owned for types 13 to 30 (a parameter reference or a category record).
    void* mPayload = nullptr;
    QString mText;

protected:
    ZDataSummaryDefinition* MakeChild(ZDataSummaryType::Enum type) const override;
};
