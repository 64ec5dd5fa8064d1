#pragma once

#include <QMap>
#include <QString>

#include "Namespaces/INamespaceFactory.h"

namespace Namespaces {

// The naming service. Its template map is empty here; a subclass fills it
// (namespace name -> template with a "%1" place marker).
class ZNamespaceFactory : public INamespaceFactory
{
public:
    ZNamespaceFactory();
    ~ZNamespaceFactory() override;

    // The installed factory; installs a plain one when none is installed yet.
    static ZNamespaceFactory* Instance();
    static void Initialize();

    void Startup() override;
    void Reset() override;
    void Shutdown() override;

    QString GetDefaultName(ZNumberedObjectID id) const override;
    QString GetDefaultName(QString ns) const override;
    QString GetNullObjectName(QString ns) const override;
    QString GetCommonObjectName(QString ns) const override;
    bool ValidateNameIsUnique(QString& name) const override;

    // Creates numbers in ns until the installed factory accepts the default
    // name; every number tried stays in use. Works on the installed factory.
    QString CreateUniqueDataSourceName(QString ns, ZNumberedObjectID& id) const;
    QString CreateUniqueDataSourceName(QString ns) const;

    // The installed factory, owned here and deleted at program exit.
    static ZNamespaceFactory* sInstance;

protected:
    QMap<QString, QString> mNameTemplates;
};

} // namespace Namespaces
