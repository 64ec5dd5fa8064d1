/*
 * Puts a ZIndexMeasurement at the head of an adapter chain as a read-only data set. Reads arrive
 * through the ZDataReadForwarder base, which is given the measurement by ReadTarget() and the set
 * of reads to pass on by kIndexAdapterReads. Edits are overridden to fail, and questions about the
 * chain, such as type or parameter count, have constant answers. The measurement pointer is the
 * one piece of state declared here; clearing it leaves the adapter in its chain with nothing to
 * read from.
 */
#pragma once

#include "Adapters/ZDataAdapter.h"
#include "Sources/ZIndexMeasurement.h"

// The reads the index measurement serves; the others answer as without a measurement.
constexpr quint32 kIndexAdapterReads = ZDataReads::DataInfo | ZDataReads::DataSize | ZDataReads::NonPreviewDataSize
    | ZDataReads::DataAtIndex | ZDataReads::TextAtIndex | ZDataReads::DataRange | ZDataReads::DataByIndependentVar
    | ZDataReads::TextByIndependentVar | ZDataReads::CurrentData | ZDataReads::CurrentText | ZDataReads::EvaluateAt
    | ZDataReads::NearestIndependentIndex;

// The source of a chain over the index measurement's single data set;
// rank 0, type DataSet. Its caller owns it.
class ZIndexDataSetAdapter
    : public ZDataReadForwarder<ZIndexDataSetAdapter, ZDataAdapter, ZIndexMeasurement, kIndexAdapterReads>
{
public:
    explicit ZIndexDataSetAdapter(ZIndexMeasurement* measurement);

    // Later reads answer as without a measurement.
    void DisconnectFromDataSet() { mMeasurement = nullptr; }
    // Read by the tests; the core never asks.
    ZIndexMeasurement* GetMeasurement() const { return mMeasurement; }

    // Generated values cannot be edited: InvalidOperation.
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZDataValue& dependent) override;
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZStringValue& dependent) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent) override;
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
    ZData::DataError::Enum ClearDataAtIndex(ZData::ZDataIndex index) override;
    ZData::DataError::Enum DeleteDataAtIndex(ZData::ZDataIndex index) override;
    ZData::DataError::Enum ExcludeDataRange(ExperimentUID& id, ZData::ZDataIndex first,
                                            ZData::ZDataIndex last) override;
    ZData::DataError::Enum IncludeDataRange(ExperimentUID& id, ZData::ZDataIndex first,
                                            ZData::ZDataIndex last) override;
    ZData::DataError::Enum ReverseIncludeExcludeTransaction(const ExperimentUID& id) override;

    // No copy is made, so code that copies a chain has to test the result for null before it links
    // it.
    ZDataAdapter* CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::DataSet; }
    // The token is built from the type alone, so two adapters over different measurements get no
    // distinguishing parameter here.
    ZAdapterToken GetAdapterToken() const override { return PlainAdapterToken(ZData::DataAdapterType::DataSet); }
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 0; }
    bool PreservesRegularInterval() override { return true; }
    // A source accepts no upstream adapter.
    void AddUpstreamAdapter(ZDataAdapter*) override {}
    // Lets go of the downstream side only, as a source has no upstream to join it to. The
    // measurement pointer stays set; clearing it takes DisconnectFromDataSet.
    void RemoveAdapter() override { DetachDownstreamAdapter(); }

protected:
    // Borrowed: nothing in this class deletes it. Null after DisconnectFromDataSet.
    ZIndexMeasurement* mMeasurement;

private:
    // ReadTarget() is private, so the forwarder base needs this friendship to call it on the
    // derived class.
    template <typename, typename, typename, quint32> friend class ZDataReadForwarder;
    // Looks at the member on each call, so a disconnect takes effect with the next read.
    ZIndexMeasurement* ReadTarget() const { return mMeasurement; }
};
