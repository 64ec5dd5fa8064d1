#pragma once

namespace Zelka {

// A hardware object that others hold on to; the count never deletes it.
class IHardwareAsset
{
public:
    virtual ~IHardwareAsset() = default;

    virtual int AddReference() = 0;
    // Never goes below 0.
    virtual int RemoveReference() = 0;
    virtual int GetReferenceCount() const = 0;
};

} // namespace Zelka
