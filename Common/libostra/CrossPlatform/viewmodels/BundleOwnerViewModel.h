#pragma once

#include "viewmodels/ViewModelBase.h"

#include "Bundles/IDataBundleOwner.h"
#include "Events/ZDelegate.h"

#include <QString>

namespace ZData {
class ZBundleDataChangedEventArgs;
class ZDataStatsEventArgs;
class ZInputDataSetChangedEventArgs;
class ZInputDataSetDeletedEventArgs;
} // namespace ZData

// A view model that owns the bundles it shows: it names itself in bundle
// diagrams, takes no snapshot shift and lets every source be replaced.
class BundleOwnerViewModel : public ViewModelBase, public ZData::IDataBundleOwner
{
public:
    BundleOwnerViewModel(ExperimentUID id, ViewModelType::Enum type, const char* ownerName)
        : ViewModelBase(id, type), mOwnerName(ownerName)
    {
    }

    QString GetBundleOwnerDescription() const override { return QString::fromLatin1(mOwnerName); }
    void* GetBundleOwnerContext() const override { return nullptr; }
    bool AcceptDataSourceReplacement(const ExperimentUID&, const ExperimentUID&, bool) override { return true; }

private:
    const char* mOwnerName;
};

// The delegates an owner's handlers take its bundles' events through.
template <typename Owner>
struct BundleDelegates
{
    using DataChanged = ZTwoArgDelegate<Owner, Owner, ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&>;
    using DataSet = ZTwoArgDelegate<Owner, Owner, ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs&>;
    using SetDeleted = ZTwoArgDelegate<Owner, Owner, ZData::IDataBundle&, ZData::ZInputDataSetDeletedEventArgs&>;
    using Stats = ZTwoArgDelegate<Owner, Owner, ZData::IDataBundle&, ZData::ZDataStatsEventArgs&>;
};
