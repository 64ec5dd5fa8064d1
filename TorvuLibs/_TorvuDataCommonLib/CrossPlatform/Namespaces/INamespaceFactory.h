#pragma once

#include <QString>

#include "Namespaces/ZNumberedObjectID.h"
#include "Subsystems/IMajorSubsystem.h"

namespace Namespaces {

// Turns numbered ids into display names; the application installs its own.
class INamespaceFactory : public IMajorSubsystem
{
public:
    ~INamespaceFactory() override;

    virtual QString GetDefaultName(ZNumberedObjectID id) const = 0;
    virtual QString GetDefaultName(QString ns) const = 0;
    virtual QString GetNullObjectName(QString ns) const = 0;
    virtual QString GetCommonObjectName(QString ns) const = 0;
    virtual bool ValidateNameIsUnique(QString& name) const = 0;
};

} // namespace Namespaces
