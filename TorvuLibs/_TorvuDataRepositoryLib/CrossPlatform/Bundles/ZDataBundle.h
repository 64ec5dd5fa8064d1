#pragma once

#include "Bundles/IBundleDetail.h"
#include "Events/ZEventHandlerHost.h"
#include "Identifiers/ExperimentUID.h"
#include "Repository/ZMatchCriteria.h"

#include <QVector>

class ZDataInput;
class ZDataToken;

namespace ZData {
class IDataBundleOwner;
}

// What every bundle kind shares, as far as the repository deals with it: the
// bundle's identity, its owner until the owner releases it, the mark that
// the repository is removing every source, and the replacement of a source
// in the bundle's inputs.
class ZDataBundle : public IBundleDetail, public ZEventHandlerHost
{
public:
    // A new bundle identifier is drawn.
    explicit ZDataBundle(ZData::IDataBundleOwner* owner);
    // Deletes the inputs.
    ~ZDataBundle() override;
    ZDataBundle(const ZDataBundle&) = delete;
    ZDataBundle& operator=(const ZDataBundle&) = delete;

    ExperimentUID GetBundleID() const override { return mBundleID; }
    // The owner let go: the bundle no longer calls it.
    void BundleHasBeenReleased() { mOwner = nullptr; }
    ZData::IDataBundleOwner* GetOwner() const { return mOwner; }
    // While set the bundle does no alignment work.
    void SetRepositoryRemovingAllSources(bool removing) { mRepositoryRemovingAllSources = removing; }
    bool IsRepositoryRemovingAllSources() const { return mRepositoryRemovingAllSources; }
    // The source newID takes the place of oldID in the inputs bound to it.
    virtual void ReplaceDataSource(const ExperimentUID& oldID, const ExperimentUID& newID, bool flag) = 0;
    // The first input, in order, whose data the repository matches with the
    // token under the criteria; null for a token of the null data source.
    ZDataInput* FindMatchingInput(const ZDataToken& token, ZData::MatchCriteria::Enum criteria) const;

protected:
    ZData::IDataBundleOwner* mOwner;
    bool mRepositoryRemovingAllSources = false;
    ExperimentUID mBundleID;
    // The bundle's inputs in order; owned.
    QVector<ZDataInput*> mInputs;
};
