#pragma once

#include "Zelka/IHardwareAsset.h"

// The reference count of a hardware object that block programs, accessories
// and other holders keep hold of; it never deletes the object and never goes
// below 0.
class TorvuHardwareAsset : public Zelka::IHardwareAsset
{
public:
    int AddReference() override { return ++mReferenceCount; }
    int RemoveReference() override
    {
        if (mReferenceCount > 0)
            --mReferenceCount;
        return mReferenceCount;
    }
    int GetReferenceCount() const override { return mReferenceCount; }

    int mReferenceCount = 0;
};
