#pragma once

class ZDataSegment;

// The data set that owns segments: told when the segment a segment shows is gone.
class ZDataSegmentOwner
{
public:
    virtual ~ZDataSegmentOwner() = default;
    // The owner removes and deletes the segment.
    virtual void NotifyLinkedSegmentDeleted(ZDataSegment& segment) = 0;
};
