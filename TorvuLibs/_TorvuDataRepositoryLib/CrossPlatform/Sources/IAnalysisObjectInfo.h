#pragma once

#include <QString>

namespace ZData {

// An object tracked in a video analysis.
class IAnalysisObjectInfo
{
public:
    virtual ~IAnalysisObjectInfo() = default;
    virtual QString GetName() const = 0;
};

} // namespace ZData
