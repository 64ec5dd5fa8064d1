/*
 * Places a frequency measurement at the head of an adapter chain as a read-only source. The
 * forwarder base is given this class, the measurement type and a mask of reads, and obtains the
 * measurement through ReadTarget. Editing calls are refused, and upstream links are ignored
 * because a source has nothing before it. The measurement is only borrowed, so
 * DisconnectFromDataSet has to be called before it is destroyed if reads may still follow.
 */
#pragma once

#include "Adapters/ZDataAdapter.h"
#include "Sources/ZFrequencyMeasurement.h"

// The reads a frequency measurement serves; the others answer as without a measurement.
constexpr quint32 kFrequencyAdapterReads = ZDataReads::DataInfo | ZDataReads::DataSize | ZDataReads::DataAtIndex
    | ZDataReads::TextAtIndex | ZDataReads::DataByIndependentVar | ZDataReads::TextByIndependentVar
    | ZDataReads::CurrentData | ZDataReads::CurrentText | ZDataReads::EvaluateAt;

// The source of a chain over the generated frequencies of a spectrum;
// rank 0, type DataSet. Its caller owns it.
class ZFrequencyDataSetAdapter
    : public ZDataReadForwarder<ZFrequencyDataSetAdapter, ZDataAdapter, ZFrequencyMeasurement, kFrequencyAdapterReads>
{
public:
    // Does not take ownership of the measurement, and explicit prevents a silent conversion from a
    // bare pointer.
    explicit ZFrequencyDataSetAdapter(ZFrequencyMeasurement* measurement);

    // Later reads answer as without a measurement.
    void DisconnectFromDataSet() { mMeasurement = nullptr; }
    // Read by the tests; the core never asks.
    ZFrequencyMeasurement* GetMeasurement() const { return mMeasurement; }

    // Generated values cannot be edited: InvalidOperation.
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZDataValue& dependent) override;
    // Both the number and the text overloads are overridden, so neither way of editing reaches the
    // base class.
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

    // Returns null in place of a copy, so a caller must test the result before using it.
    ZDataAdapter* CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::DataSet; }
    ZAdapterToken GetAdapterToken() const override { return PlainAdapterToken(ZData::DataAdapterType::DataSet); }
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 0; }
    bool PreservesRegularInterval() override { return true; }
    // A source accepts no upstream adapter.
    void AddUpstreamAdapter(ZDataAdapter*) override {}
    // Only the downstream side is detached, since AddUpstreamAdapter never links anything on the
    // other side. The adapter itself is not deleted here.
    void RemoveAdapter() override { DetachDownstreamAdapter(); }

protected:
    // Not owned. It becomes null through DisconnectFromDataSet, and ReadTarget then returns null
    // as well.
    ZFrequencyMeasurement* mMeasurement;

private:
    // ReadTarget is private, so the forwarder base needs this friendship to call it on the derived
    // class. The declaration covers every instance of the template, and its parameter list must
    // match that of ZDataReadForwarder.
    template <typename, typename, typename, quint32> friend class ZDataReadForwarder;
    ZFrequencyMeasurement* ReadTarget() const { return mMeasurement; }
};
