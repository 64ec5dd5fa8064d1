#pragma once

#include "Identifiers/ExperimentUID.h"
#include "Tokens/ZDataToken.h"

#include <QList>

// A selection of one bundle input as the bundle interface hands it out; the
// selection model gives it its ranges and states. A default selection is
// empty: it has the null id.
class ZSelection
{
public:
    ZSelection() = default;
    explicit ZSelection(const ExperimentUID& id) : mID(id) {}
    ZSelection(const ExperimentUID& id, const ZDataToken& token) : mID(id), mDataToken(token) {}

    ExperimentUID GetID() const { return mID; }
    // The data the selection applies to.
    ZDataToken GetDataToken() const { return mDataToken; }
    bool IsEmpty() const { return mID.isNull(); }

private:
    ExperimentUID mID;
    ZDataToken mDataToken;
};

using ZSelectionList = QList<ZSelection>;
