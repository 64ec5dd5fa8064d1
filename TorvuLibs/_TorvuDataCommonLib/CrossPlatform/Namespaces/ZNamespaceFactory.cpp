/*
 * Builds default names from per-namespace templates and draws numbers from ZNumberedObjectID until
 * a name is accepted. One shared factory pointer serves the program, and name creation goes
 * through it, so a subclass installed there decides both the templates and what counts as unique.
 */
#include "Namespaces/ZNamespaceFactory.h"

namespace Namespaces {

ZNamespaceFactory* ZNamespaceFactory::sInstance = nullptr;

namespace {
struct FactoryCleanup
{
    ~FactoryCleanup()
    {
        delete ZNamespaceFactory::sInstance;
        ZNamespaceFactory::sInstance = nullptr;
    }
};
FactoryCleanup sFactoryCleanup;
} // namespace

ZNamespaceFactory::ZNamespaceFactory() = default;
ZNamespaceFactory::~ZNamespaceFactory() = default;

ZNamespaceFactory* ZNamespaceFactory::Instance()
{
    if (!sInstance)
        sInstance = new ZNamespaceFactory();
    return sInstance;
}

// Offered with ZNamespaceFactory's interface; only the tests ask for it.
void ZNamespaceFactory::Initialize()
{
    Instance();
}

void ZNamespaceFactory::Startup()
{
}

void ZNamespaceFactory::Reset()
{
    // Clears the numbers of every namespace; the templates and the installed factory stay.
    ZNumberedObjectID::Reset();
}

void ZNamespaceFactory::Shutdown()
{
}

QString ZNamespaceFactory::GetDefaultName(ZNumberedObjectID id) const
{
    auto it = mNameTemplates.constFind(id.GetNamespace());
    if (it == mNameTemplates.constEnd())
        return QString();
    // Width 0 means no padding: template "Run %1" with value 3 gives "Run 3".
    return it.value().arg(id.GetValue(), 0, 10, QLatin1Char(' '));
}

QString ZNamespaceFactory::GetDefaultName(QString /*ns*/) const
{
    return QStringLiteral("Bad namespace type");
}

// Offered with ZNamespaceFactory's interface; only the tests ask for it.
QString ZNamespaceFactory::GetNullObjectName(QString /*ns*/) const
{
    return QStringLiteral("*");
}

// Offered with ZNamespaceFactory's interface; only the tests ask for it.
QString ZNamespaceFactory::GetCommonObjectName(QString /*ns*/) const
{
    return QStringLiteral("*");
}

bool ZNamespaceFactory::ValidateNameIsUnique(QString& /*name*/) const
{
    // Accepts any name, so without an override the loop below never repeats.
    return true;
}

QString ZNamespaceFactory::CreateUniqueDataSourceName(QString ns, ZNumberedObjectID& id) const
{
    // Uses the installed factory rather than this object, so its overrides apply whichever
    // instance is called.
    const ZNamespaceFactory* factory = Instance();
    ZNumberedObjectID candidate = ZNumberedObjectID::Create(ns);
    QString name = factory->GetDefaultName(candidate);
    while (!factory->ValidateNameIsUnique(name)) {
        candidate = ZNumberedObjectID::Create(ns);
        name = factory->GetDefaultName(candidate);
    }
    // Set only after acceptance: if 4 is refused and 5 accepted, id becomes 5.
    id = candidate;
    return name;
}

QString ZNamespaceFactory::CreateUniqueDataSourceName(QString ns) const
{
    ZNumberedObjectID id;
    return CreateUniqueDataSourceName(ns, id);
}

} // namespace Namespaces
