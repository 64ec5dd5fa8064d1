#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QList>

// A selection of one bundle input as the bundle interface hands it out; the
// selection model gives it its ranges and states. A default selection is
// empty: it has the null id.
class ZSelection
{
public:
    ZSelection() = default;
    explicit ZSelection(const ExperimentUID& id) : mID(id) {}

    ExperimentUID GetID() const { return mID; }
    bool IsEmpty() const { return mID.isNull(); }

private:
    ExperimentUID mID;
};

using ZSelectionList = QList<ZSelection>;
