#pragma once

#include "Adapters/ZDataAdapter.h"
#include "Events/ZEvent.h"

// Shows only the current triggered frame of a chain: the samples from a
// pre-trigger length before the trigger time to a post-trigger length after
// it, indexed from 0. For time and index inputs the values are shifted so that
// the trigger lies at 0. Upstream changes are told relative to the frame, and
// the frame ends when the data reach its last sample.
class ZFrameAdapter : public ZDataAdapter
{
public:
    ZFrameAdapter(bool relativeToTrigger, bool timeBasedInput);
    ~ZFrameAdapter() override;

    // Raised by the destructor with the adapter itself.
    ZEvent<ZFrameAdapter&, ZNullTypelist> AdapterDeletedEvent;

    // Lengths in the units of the upstream independent values.
    void SetFrameSize(double preTrigger, double postTrigger);
    // Opens a frame around the trigger time.
    void Activate(double triggerTime);
    // Recomputes the frame's first and last upstream index.
    void Update();
    void GetFrameIndexes(unsigned int& first, unsigned int& last) const;
    double GetTriggerTime() const { return mTriggerTime; }
    // Read by the tests; the core never asks.
    bool IsActive() const { return mActive; }
    bool IsFrameOpen() const { return mFrameOpen; }
    // Read by the tests; the core never asks.
    bool IsTimeBasedInput() const { return mTimeBasedInput; }
    // Back to the state before the first activation; the lengths stay. Returns 0.
    // Part of the operations this class offers; only the tests call it today.
    int ReInitializeFrameAdapter();
    // Closes the frame and tells it downstream.
    void Reset();

    unsigned int GetDataSize() override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    using ZDataAdapter::GetDataRangeAtIndex;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZStringValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value) override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values) override;

    void OnDataValuesChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args) override;

    ZDataAdapter* CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::Frame; }
    ZAdapterToken GetAdapterToken() const override { return PlainAdapterToken(ZData::DataAdapterType::Frame); }
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 0; }
    bool PreservesRegularInterval() override { return true; }

private:
    // The upstream index of frame index i; false when it lies outside the frame.
    bool UpstreamIndex(unsigned int index, unsigned int& upstream) const;
    // The upstream index of the frame's newest sample: min(upstream size - 1, L).
    unsigned int NewestIndex() const;
    // Subtracts the trigger time from a usable value of a relative input.
    void ShiftValue(ZDataValue& value) const;
    void EndFrame();

    bool mFrameOpen = false;
    unsigned int mFirstIndex;
    unsigned int mLastIndex;
    double mTriggerTime = 0.0;
    double mFrameStart = 0.0;
    double mFrameEnd = 0.0;
    double mPreTriggerLength = 0.0;
    double mPostTriggerLength = 0.0;
    bool mActive = false;
    // No operation depends on it.
    bool mTimeBasedInput;
    bool mRelativeToTrigger;
};
