#include "Selections/ZSelectionManager.h"

ZSelectionManager* ZSelectionManager::sInstance = nullptr;

void ZSelectionManager::Initialize()
{
    Instance();
}

ZSelectionManager* ZSelectionManager::Instance()
{
    if (!sInstance)
        sInstance = new ZSelectionManager;
    return sInstance;
}

void ZSelectionManager::Shutdown()
{
    delete sInstance;
    sInstance = nullptr;
}

void ZSelectionManager::Reset() {}

void ZSelectionManager::Save(QDomElement&) {}

void ZSelectionManager::Open(QDomElement&) {}
