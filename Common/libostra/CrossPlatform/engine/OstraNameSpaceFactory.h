#pragma once

#include "Namespaces/ZNamespaceFactory.h"

// The application's naming service: the default-name patterns of the
// numbered objects, partly from the language's string table as it is when the
// engine starts.
class OstraNameSpaceFactory : public Namespaces::ZNamespaceFactory
{
public:
    OstraNameSpaceFactory();
    ~OstraNameSpaceFactory() override;

    // Installs the factory unless a naming service is already installed.
    static void Initialize();

    QString GetDefaultName(Namespaces::ZNumberedObjectID id) const override;
    QString GetDefaultName(QString ns) const override;
    // Part of the operations this class offers; only the tests call it today.
    QString GetNullObjectName(QString ns) const override;
    QString GetCommonObjectName(QString ns) const override;
    // No data source of the repository has the name as its long name.
    bool ValidateNameIsUnique(QString& name) const override;
};
