#pragma once

#include <QtGlobal>

namespace ZData {

// Why a run is deleted: 1 and 2 at the user's request (one run, all runs);
// every other value is a deletion the system makes.
struct DeleteRunReason
{
    enum Enum : qint32 { UserDeletedRun = 1, UserDeletedAllRuns = 2, SystemDeletion = 4 };
};

// The repository's runs and their collection.
class IRepositoryRunControl
{
public:
    virtual ~IRepositoryRunControl() = default;
};

// The running repository's run control; null before it starts.
IRepositoryRunControl* RepositoryRunControl();

} // namespace ZData
