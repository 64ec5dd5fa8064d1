#pragma once

#include <QList>
#include <QMap>
#include <QString>

class QDomElement;

namespace Namespaces {

// A small sequential number within a named namespace ("Run" 3, "WorkbookPage" 2).
// One registry per namespace, shared by the whole program, records the numbers
// in use and the deleted ones that may be restored.
class ZNumberedObjectID
{
public:
    // These never touch the registry.
    ZNumberedObjectID();
    explicit ZNumberedObjectID(unsigned int value);
    explicit ZNumberedObjectID(int value);
    ZNumberedObjectID(const QString& ns, unsigned int value);
    static ZNumberedObjectID FromValue(const QString& ns, unsigned int value);

    // A new number in ns, registered as in use.
    explicit ZNumberedObjectID(const QString& ns);
    static ZNumberedObjectID Create(const QString& ns);

    ZNumberedObjectID(const ZNumberedObjectID& other);
    ZNumberedObjectID& operator=(const ZNumberedObjectID& other);

    bool operator==(const ZNumberedObjectID& other) const;
    bool operator!=(const ZNumberedObjectID& other) const;

    unsigned int GetValue() const { return mValue; }
    operator unsigned int() const { return mValue; }
    QString GetNamespace() const { return mNamespace; }

    static unsigned int GetNextObjectNumber(const QString& ns);
    unsigned int GetNextObjectNumber() const;
    unsigned int LastCreated() const;

    static QList<unsigned int>& createdIDs(const QString& ns);
    static QList<unsigned int>& recycledIDs(const QString& ns);
    static bool namespaceExists(const QString& ns);

    void Delete(bool recycle);
    static void Delete(ZNumberedObjectID& id, bool recycle);
    // Only drops the number from the created list.
    static void Delete(const QString& ns, unsigned int value, bool recycle);

    bool IsRecycled() const;
    static bool IsRecycled(const QString& ns, unsigned int value);
    void Restore();

    static void Reset();

    static void Save(QDomElement& section);
    static void Open(QDomElement& section);

    static const ZNumberedObjectID Null;

private:
    typedef QMap<QString, QList<unsigned int>*> Registry;
    static QList<unsigned int>& ListOf(Registry& registry, const QString& ns);

    // Empties the registry at program exit.
    struct Cleanup
    {
        ~Cleanup();
    };

    static Registry _sCreatedIDs;
    static Registry _sRecycledIDs;
    static Cleanup sCleanup;

    unsigned int mValue;
    QString mNamespace;
};

} // namespace Namespaces
