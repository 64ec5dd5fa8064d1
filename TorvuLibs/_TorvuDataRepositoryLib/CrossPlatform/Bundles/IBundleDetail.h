#pragma once

#include "Enumerations/ZDataNotifications.h"
#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Identifiers/ExperimentUID.h"

class ZDataInput;

namespace ZData {
class IDataBundle;
}

class IBundleDetail;

// An alignment reset, with the aligning interval in effect afterwards.
class ZAlignmentResetEventArgs : public ZEventArgs
{
public:
    explicit ZAlignmentResetEventArgs(double interval) : mInterval(interval) {}
    double mInterval;
};

// The narrow view of a bundle that frame control uses.
class IBundleDetail
{
public:
    virtual ~IBundleDetail() = default;

    ZEvent<IBundleDetail&, ZAlignmentResetEventArgs&> AlignmentReset;
    ZEvent<IBundleDetail&, ZNullTypelist> DetailDeleted;

    virtual ExperimentUID GetBundleID() const = 0;
    virtual unsigned int GetNumberOfInputs() const = 0;
    // Null for a position at or beyond the end.
    virtual ZDataInput* GetInput(unsigned int position) const = 0;
    virtual double GetCurrentAligningInterval() = 0;
    virtual double GetAligningSampleRate() = 0;
    virtual void SetFrameMode(ZData::FrameMode::Enum mode) = 0;
    virtual ZData::FrameMode::Enum GetFrameMode() const = 0;
    // The bundle as its owners see it; supplied by the bundle kind.
    virtual ZData::IDataBundle* GetDataBundleInterface() = 0;
};
