#pragma once

#include "Bundles/ZDataBundle.h"
#include "FakeBundle.h"

#include <QStringList>

// A bundle as the repository sees it: it writes down the replacements it is
// told and counts how many fake bundles were destroyed.
class FakeDataBundle : public ZDataBundle, public FakeBundle
{
public:
    explicit FakeDataBundle(ZData::IDataBundleOwner* owner = nullptr) : ZDataBundle(owner) {}
    ~FakeDataBundle() override { ++sDestroyed; }

    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }
    void ReplaceDataSource(const ExperimentUID& oldID, const ExperimentUID& newID, bool flag) override
    {
        mReplacements << QString("%1 -> %2 %3").arg(oldID.toString(), newID.toString()).arg(flag);
    }

    static inline int sDestroyed = 0;
    QStringList mReplacements;
};
