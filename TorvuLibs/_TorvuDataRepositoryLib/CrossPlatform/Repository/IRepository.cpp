#include "Repository/IRepository.h"

#include <atomic>

namespace {
std::atomic<ZData::IRepository*> sRepository{nullptr};
}

ZData::IRepository* ZData::Repository() { return sRepository.load(); }

void ZData::RegisterRepository(IRepository* repository) { sRepository.store(repository); }
