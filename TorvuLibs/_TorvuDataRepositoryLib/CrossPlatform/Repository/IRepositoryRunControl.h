#pragma once

namespace ZData {

// The repository's runs and their collection.
class IRepositoryRunControl
{
public:
    virtual ~IRepositoryRunControl() = default;
};

// The running repository's run control; null before it starts.
IRepositoryRunControl* RepositoryRunControl();

} // namespace ZData
