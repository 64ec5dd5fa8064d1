/*
 * Gives fakes two bases for data sets, one for describing a set and one for reading it. The
 * descriptive one derives the set ID from the token and the run flag from the group, through
 * virtual calls, so overriding the source answer moves the derived one with it. Its single piece
 * of state is a symbol, which also supplies the colour. The reading one acts as an empty set: its
 * sizes start from GetDataSize, and its lookups fail with an error code or an out-of-range index.
 */
#pragma once

#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Symbols/ZDataSymbol.h"

// Neutral answers to every data-set information query, so that a fake data
// set overrides only what its test looks at (name, group, number, token).
// Interface is IDataInfo or an interface derived from it.
template <class Interface>
class StubDataInfoOf : public Interface
{
public:
    // Follows an overridden GetDataToken, so a fake that supplies a token needs no separate set
    // ID.
    ExperimentUID GetSetID() const override { return this->GetDataToken().GetDataSetID(); }
    QString GetName() const override { return QString(); }
    void SetName(const QString&) override {}
    void SetStartTimeToUse(const ZDateTime&) override {}
    ZDateTime GetStartTime() const override { return ZDateTime(); }
    ZDateTime GetStopTime() const override { return ZDateTime(); }
    bool IsDataSetReadOnly() const override { return true; }
    // True by default because GetDataGroup answers Run; a fake that overrides the group with
    // another value becomes a non-run here without a second override.
    bool IsDataSetARun() const override { return this->GetDataGroup() == ZData::DataParameter::DataGroup::Run; }
    bool IsDataSetVisible() const override { return true; }
    ZData::IDataMeasurement* GetContainingMeasurement() const override { return nullptr; }
    ZData::IDataRead* GetDataRead() override { return nullptr; }
    ZData::IDataReadFilter* GetDataFilter() override { return nullptr; }
    ZDataToken GetDataToken() const override { return ZDataToken(); }
    // False even for the set's own token, so a test that matches sets by token needs an override.
    bool IsSameSet(const ZDataToken&) const override { return false; }
    ZColor GetDataSetColor() override { return mSymbol.GetColor(); }
    void SetDataSetSymbol(const ZDataSymbol& symbol) override { mSymbol = symbol; }
    // Points at the member itself: edits made through it show up in GetDataSetColor, and the
    // pointer dies with the fake.
    ZDataSymbol* GetDataSetSymbol() override { return &mSymbol; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override
    {
        return ZData::IndependentVariableType::Time;
    }
    bool IndependentDataHasRegularInterval() const override { return false; }
    bool IndependentDataIsEverIncreasing() const override { return false; }
    double GetIndependentDataInterval() const override { return 0.0; }
    bool IsDependentDataSortedAscending() const override { return false; }
    bool DependentDataHasRegularInterval() const override { return false; }
    double GetDependentDataInterval() const override { return 0.0; }
    bool IsSampled() const override { return false; }
    double GetSampleRate() const override { return 0.0; }
    bool IsCollectingData() const override { return false; }
    bool IsDataSetUpdating() const override { return false; }
    bool IsReplayingData() const override { return false; }
    bool IsCollectingPreviewData() const override { return false; }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override
    {
        return ZData::DataParameter::DataGroup::Run;
    }
    // Together with the Run group this makes two untouched fakes report the same group and number,
    // so override one of them where sets must be told apart.
    unsigned int GetDataGroupNumber() const override { return 1; }
    quint64 GetFrameCount() const override { return 0; }
    // A constant, not derived from GetFrameCount; a fake with rows has to override both.
    bool HasData() const override { return false; }
    bool HasDeletedData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    bool HasExcludedDataInRange(unsigned int, unsigned int) const override { return false; }
    bool HasNonExcludedDataInRange(unsigned int, unsigned int) const override { return false; }
    bool HasTransaction() const override { return false; }
    bool HasOffsetTransaction() const override { return false; }
    ZData::RecordingMode::Enum GetRecordingMode() const override { return ZData::RecordingMode::None; }
    bool CanOffsetIndependentValues() const override { return false; }
    bool CanOffsetDependentValues() const override { return false; }
    double GetCurrentIndependentValueOffset() const override { return 0.0; }
    double GetCurrentDependentValueOffset() const override { return 0.0; }

private:
    ZDataSymbol mSymbol;
};

using StubDataInfo = StubDataInfoOf<ZData::IDataInfo>;

// Neutral answers to the data-set reads that an array-backed fake does not give.
class StubDataRead : public ZData::IDataRead
{
public:
    unsigned int GetDataSize() override { return 0; }
    // Equal sizes mean no preview rows. A fake whose GetDataSize returns 5 reports 5 and 5 from
    // GetPreviewDataInfo.
    unsigned int GetNonPreviewDataSize() override { return GetDataSize(); }
    void GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize) override
    {
        size = GetDataSize();
        nonPreviewSize = GetNonPreviewDataSize();
    }
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue&, unsigned int& index, ZDataValue& value) override
    {
        // The largest 32-bit value cannot be mistaken for a row of a small test array, whereas 0
        // would look like a hit on the first row.
        index = 0xFFFFFFFFu;
        // Emptied so that a caller ignoring the error code does not go on with a value left from
        // an earlier read.
        value.SetEmpty();
        return ZData::DataError::ValueNotFound;
    }
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue&, unsigned int& index,
                                                   ZStringValue& value) override
    {
        index = 0xFFFFFFFFu;
        value.SetEmpty();
        return ZData::DataError::ValueNotFound;
    }
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue& value) override
    {
        value.SetEmpty();
        return ZData::DataError::ValueNotFound;
    }
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue& value) override
    {
        value.SetEmpty();
        return ZData::DataError::ValueNotFound;
    }
    ZData::DataError::Enum GetDefaultDataValue(ZDataValue& value) override
    {
        // Succeeds with an empty value, unlike the lookups above, so the return code alone does
        // not promise a usable number.
        value.SetEmpty();
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum EvaluateAt(const ZDataValue&, ZDataValue&) override
    {
        // The output value stays as the caller passed it; it is not emptied as in the other reads.
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned int, ZDataValue& value) override
    {
        // Fails for index 0 too, and does not consult GetDataSize: a fake that reports rows must
        // override this as well.
        value.SetEmpty();
        return ZData::DataError::InvalidIndex;
    }
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int, unsigned int&,
                                                          QVector<ZDataValue>& values) override
    {
        values.clear();
        return ZData::DataError::InvalidIndex;
    }
    unsigned int GetIndexOfNearestIndependentValue(const ZDataValue&, bool, bool) override { return 0xFFFFFFFFu; }
    unsigned int GetIndexOfIndependentData(const ZDataValue&) override { return 0xFFFFFFFFu; }
    void TransformAttributeValueOut(ZDataValue&) override {}
    ZData::DataError::Enum GetAbsoluteDataTime(unsigned int index, ZDataValue& value) override
    {
        // Returns the independent value unchanged, with no start time added: if a fake gives 2.5
        // at index 3, this gives 2.5 too.
        return GetIndependentValueAtIndex(index, value);
    }
};
