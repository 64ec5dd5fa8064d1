#pragma once

#include "Identifiers/ExperimentUID.h"
#include "Xml/ISavable.h"

// Issues new experiment unique ids. Usable during static initialisation.
class ZExperimentUIDManager : public ISavable
{
public:
    static ZExperimentUIDManager* Instance();

    // A new random (version 4) id.
    ExperimentUID GetNextExperimentUniqueID();

    // Nothing of the manager is stored in experiment files.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    static ZExperimentUIDManager* sInstance;
    static const ExperimentUID NULL_EUID;

private:
    ZExperimentUIDManager() = default;
};
