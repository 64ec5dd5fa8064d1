#pragma once

#include "Colors/ZColor.h"
#include "DataSets/ZDataSymbolChangedEventArgs.h"
#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZDataParameter.h"
#include "Enumerations/ZRecordingMode.h"
#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Formatting/ZDateTime.h"
#include "Identifiers/ExperimentUID.h"
#include "Tokens/ZDataToken.h"

#include <QString>

class ZDataSymbol;

namespace ZData {

class IDataInfo;
class IDataMeasurement;
class IDataRead;
class IDataReadFilter;

// A data set's new name.
class ZDataSetNameChangedEventArgs : public ZEventArgs
{
public:
    explicit ZDataSetNameChangedEventArgs(const QString& name) : mName(name) {}
    QString mName;
};

// A data set left its measurement; kept is true when it can be recovered.
class ZDataSetDeletedEventArgs : public ZEventArgs
{
public:
    ZDataSetDeletedEventArgs(const ExperimentUID& id, IDataInfo* set, bool kept)
        : mDataSetID(id), mDataSet(set), mKept(kept)
    {
    }
    ExperimentUID mDataSetID;
    IDataInfo* mDataSet;
    bool mKept;
};

// A data set came back to its measurement (or was renamed there).
class ZDataSetUndeletedEventArgs : public ZEventArgs
{
public:
    ZDataSetUndeletedEventArgs(const ExperimentUID& id, IDataInfo* set) : mDataSetID(id), mDataSet(set) {}
    ExperimentUID mDataSetID;
    IDataInfo* mDataSet;
};

// A data set as its readers see it: identity, names, symbol, kind of values,
// state of collection and of editing.
class IDataInfo
{
public:
    virtual ~IDataInfo() = default;

    virtual ExperimentUID GetSetID() const = 0;
    virtual QString GetName() const = 0;
    virtual void SetName(const QString& name) = 0;
    virtual void SetStartTimeToUse(const ZDateTime& time) = 0;
    virtual ZDateTime GetStartTime() const = 0;
    virtual ZDateTime GetStopTime() const = 0;
    virtual bool IsDataSetReadOnly() const = 0;
    virtual bool IsDataSetARun() const = 0;
    virtual bool IsDataSetVisible() const = 0;
    virtual IDataMeasurement* GetContainingMeasurement() const = 0;
    virtual IDataRead* GetDataRead() = 0;
    virtual IDataReadFilter* GetDataFilter() = 0;
    // The owning source's token carrying this set's id.
    virtual ZDataToken GetDataToken() const = 0;
    virtual bool IsSameSet(const ZDataToken& token) const = 0;
    virtual ZColor GetDataSetColor() = 0;
    virtual void SetDataSetSymbol(const ZDataSymbol& symbol) = 0;
    // Made on first use.
    virtual ZDataSymbol* GetDataSetSymbol() = 0;
    virtual IndependentVariableType::Enum GetIndependentVariableType() const = 0;
    virtual bool IndependentDataHasRegularInterval() const = 0;
    virtual bool IndependentDataIsEverIncreasing() const = 0;
    virtual double GetIndependentDataInterval() const = 0;
    virtual bool IsDependentDataSortedAscending() const = 0;
    virtual bool DependentDataHasRegularInterval() const = 0;
    virtual double GetDependentDataInterval() const = 0;
    virtual bool IsSampled() const = 0;
    virtual double GetSampleRate() const = 0;
    virtual bool IsCollectingData() const = 0;
    virtual bool IsDataSetUpdating() const = 0;
    virtual bool IsReplayingData() const = 0;
    // Whether the set is collecting while its measurement previews (manual or pre-start recording).
    virtual bool IsCollectingPreviewData() const = 0;
    virtual DataParameter::DataGroup::Enum GetDataGroup() const = 0;
    virtual unsigned int GetDataGroupNumber() const = 0;
    virtual quint64 GetFrameCount() const = 0;
    virtual bool HasData() const = 0;
    virtual bool HasDeletedData() const = 0;
    virtual bool HasExcludedData() const = 0;
    virtual bool HasExcludedDataInRange(unsigned int first, unsigned int last) const = 0;
    virtual bool HasNonExcludedDataInRange(unsigned int first, unsigned int last) const = 0;
    virtual bool HasTransaction() const = 0;
    virtual bool HasOffsetTransaction() const = 0;
    virtual RecordingMode::Enum GetRecordingMode() const = 0;
    virtual bool CanOffsetIndependentValues() const = 0;
    virtual bool CanOffsetDependentValues() const = 0;
    virtual double GetCurrentIndependentValueOffset() const = 0;
    virtual double GetCurrentDependentValueOffset() const = 0;

    ZEvent<IDataInfo&, ZDataSetNameChangedEventArgs&> DataSetNameChanged;
    ZEvent<IDataInfo&, ZDataSymbolChangedEventArgs&> DataSymbolChanged;
};

} // namespace ZData
