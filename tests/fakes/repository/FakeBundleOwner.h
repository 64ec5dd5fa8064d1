#pragma once

#include "Bundles/IDataBundleOwner.h"

#include <QString>

// The owner of a bundle under test: a name, and whether it accepts a source replacement.
class FakeBundleOwner : public ZData::IDataBundleOwner
{
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("FakeBundleOwner"); }
    void* GetBundleOwnerContext() const override { return nullptr; }
    bool AcceptDataSourceReplacement(const ExperimentUID&, const ExperimentUID&, bool) override { return accept; }

    bool accept = true;
};
