#pragma once

#include "Conditions/ICondition.h"

class QDomElement;

// A condition on the values of one data source: met according to its
// behaviour and threshold. The edge behaviours compare each value with the
// one tested before it.
class ZCondition : public Conditions::ICondition
{
public:
    explicit ZCondition(const ExperimentUID& source);
    ~ZCondition() override = default;

    bool GetActive() const override { return mActive; }
    void SetActive(bool active) override;
    // None and Immediate meet every usable value; values without a number meet nothing.
    bool Test(const ZDataValue& value) override;
    void Trigger(double value) override;

    ZPhysicalQuantity GetValueThreshold() const override { return mThreshold; }
    void SetValueThreshold(const ZPhysicalQuantity& threshold) override { mThreshold = threshold; }
    // Read by the tests; the core never asks.
    ZPhysicalQuantity GetValueOffset() const override { return mOffset; }
    void SetValueOffset(const ZPhysicalQuantity& offset) override { mOffset = offset; }
    ZData::TriggerMode::Enum GetBehavior() const override { return mBehavior; }
    void SetBehavior(ZData::TriggerMode::Enum behavior) override;
    ExperimentUID GetDataSourceID() const override { return mDataSourceID; }
    void SetDataSource(const ExperimentUID& id) override { mDataSourceID = id; }
    bool GetKeepPreTriggeredData() const override { return mKeepPreTriggeredData; }
    void SetKeepPreTriggeredData(bool keep) override { mKeepPreTriggeredData = keep; }
    Conditions::ConditionBuffers GetDataLength() const override { return mDataLength; }
    void SetDataLength(const Conditions::ConditionBuffers& lengths) override { mDataLength = lengths; }
    bool GetOneShot() const override { return mOneShot; }
    void SetOneShot(bool oneShot) override { mOneShot = oneShot; }
    bool GetFrameMode() const override { return mFrameMode; }
    void SetFrameMode(bool frameMode) { mFrameMode = frameMode; }
    SamplingRate GetSamplingRate() const override { return mSamplingRate; }
    // Offered with the condition's interface; nothing here asks for it yet.
    void SetSamplingRate(const SamplingRate& rate) { mSamplingRate = rate; }
    bool GetUseHardwareConditionTriggering() const override { return mUseHardwareConditionTriggering; }
    // Used by the tests; nothing in the core calls it.
    void SetUseHardwareConditionTriggering(bool use) { mUseHardwareConditionTriggering = use; }

    // Forgets the value the edge behaviours compare with.
    void ResetEdge() { mHasPrevious = false; }

    // The condition's attributes and quantities, written into the element itself.
    virtual void Save(QDomElement& element) const;
    // What Save wrote; missing parts keep their values, an unknown behaviour is None.
    virtual void Open(const QDomElement& element);

private:
    bool mActive = false;
    ZData::TriggerMode::Enum mBehavior = ZData::TriggerMode::None;
    ZPhysicalQuantity mThreshold{0.0, ZData::UnitType::Unitless};
    ZPhysicalQuantity mOffset{0.0, ZData::UnitType::Unitless};
    ExperimentUID mDataSourceID;
    bool mKeepPreTriggeredData = false;
    Conditions::ConditionBuffers mDataLength;
    bool mOneShot = false;
    bool mFrameMode = false;
    SamplingRate mSamplingRate;
    bool mUseHardwareConditionTriggering = false;
    bool mHasPrevious = false;
    double mPrevious = 0.0;
};
