#include "Identifiers/ZExperimentUIDManager.h"

#include <memory>

ZExperimentUIDManager* ZExperimentUIDManager::sInstance = nullptr;
const ExperimentUID ZExperimentUIDManager::NULL_EUID;

ZExperimentUIDManager* ZExperimentUIDManager::Instance()
{
    // Function-local owner: safe to call from other libraries' static
    // initialisers, deleted at process exit.
    static std::unique_ptr<ZExperimentUIDManager> owner(new ZExperimentUIDManager());
    sInstance = owner.get();
    return sInstance;
}

ExperimentUID ZExperimentUIDManager::GetNextExperimentUniqueID()
{
    return ExperimentUID(QUuid::createUuid());
}

void ZExperimentUIDManager::Save(QDomElement&) {}

void ZExperimentUIDManager::Open(QDomElement&) {}
