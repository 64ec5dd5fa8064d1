#pragma once

#include "Adapters/ZDataAdapter.h"
#include "Adapters/ZUnitConverter.h"
#include "Sources/ZDataSourceTypes.h"

// Shows the values of a chain in a chosen unit: dependent values read
// through it come out in the out unit, edited ones go back in the in unit
// (the source's stored unit). Independent values, sizes and text reads pass
// unchanged.
class ZUnitConverterAdapter : public ZDataAdapter
{
public:
    ZUnitConverterAdapter();

    // The bundle sets the units on it.
    ZUnitConverter& GetConverter() { return mConverter; }
    const ZUnitConverter& GetConverter() const { return mConverter; }
    // The data type of the source; typed text is converted only for types 0, 1 and 3.
    void SetDataType(ZData::DataType::Enum type) { mDataType = type; }
    // Read by the tests; the core never asks.
    ZData::DataType::Enum GetDataType() const { return mDataType; }

    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue& value) override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override;
    using ZDataAdapter::GetCurrentDataValue;
    using ZDataAdapter::GetCurrentPreviewDataValue;
    using ZDataAdapter::GetDataAtIndex;
    using ZDataAdapter::GetDataByIndependentVar;
    using ZDataAdapter::GetDataRangeAtIndex;
    // Converted a part of a block at a time; passed on as they are where the units agree.
    ZData::DataError::Enum ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) override;
    ZData::DataError::Enum ReadIndependentBlocks(unsigned int first, unsigned int& count,
                                                 ZDataBlockSink& sink) override;
    // Asks upstream with x converted into the in unit.
    unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting) override;
    void TransformAttributeValueOut(ZDataValue& value) override;

    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZDataValue& dependent) override;
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZStringValue& dependent) override;
    ZData::DataError::Enum SetDataByOrderedIndependentValue(const ZDataValue& independent,
                                                            const ZDataValue& dependent) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent) override;
    ZData::DataError::Enum AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZStringValue& dependent) override;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                  QVector<ZDataValue>& dependent) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZStringValue& dependent) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& dependent) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                  QVector<ZDataValue>& dependent) override;

    // A copy with the same rank and converter; the data type is not copied.
    ZDataAdapter* CopyAdapter() override;
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::UnitConverter; }
    ZAdapterToken GetAdapterToken() const override;
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 0; }
    bool PreservesRegularInterval() override { return true; }

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // Typed text in the out unit as text in the in unit; anything else unchanged.
    ZStringValue ConvertTextIn(const ZStringValue& text);

private:
    void ConvertIn(QVector<ZDataValue>& values) const;

    ZUnitConverter mConverter;
    ZData::DataType::Enum mDataType = ZData::DataType::None;
};
