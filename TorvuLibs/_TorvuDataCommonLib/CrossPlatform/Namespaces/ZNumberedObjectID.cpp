/*
 * Keeps, per namespace, a list of numbers in use and a list of deleted numbers that can be
 * restored. Creating an id appends the last created number plus one, Delete moves or drops a
 * number, and Restore puts it back in order. Ids are plain values, so copies share no state and a
 * registry change does not alter them. Save and Open carry only the created lists.
 */
#include "Namespaces/ZNumberedObjectID.h"

#include "Namespaces/Namespace.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

namespace Namespaces {

// Defined before sCleanup so that they are still alive when it runs.
ZNumberedObjectID::Registry ZNumberedObjectID::_sCreatedIDs;
ZNumberedObjectID::Registry ZNumberedObjectID::_sRecycledIDs;
// Destroyed before the registries above, since statics of one file are destroyed in reverse order
// of definition.
ZNumberedObjectID::Cleanup ZNumberedObjectID::sCleanup;
// Value 0 in "None", equal to any default-constructed id; numbering of an empty namespace starts
// at 1.
const ZNumberedObjectID ZNumberedObjectID::Null;

ZNumberedObjectID::Cleanup::~Cleanup()
{
    ZNumberedObjectID::Reset();
}

// The literal rather than Namespace::None: ids may be built during static
// initialisation of other files.
ZNumberedObjectID::ZNumberedObjectID()
    : mValue(0)
    , mNamespace(QStringLiteral("None"))
{
}

ZNumberedObjectID::ZNumberedObjectID(unsigned int value)
    : mValue(value)
    , mNamespace(QStringLiteral("None"))
{
}

// A negative value wraps to a large unsigned one.
ZNumberedObjectID::ZNumberedObjectID(int value)
    : mValue(static_cast<unsigned int>(value))
    , mNamespace(QStringLiteral("None"))
{
}

ZNumberedObjectID::ZNumberedObjectID(const QString& ns, unsigned int value)
    : mValue(value)
    , mNamespace(ns)
{
}

ZNumberedObjectID ZNumberedObjectID::FromValue(const QString& ns, unsigned int value)
{
    return ZNumberedObjectID(ns, value);
}

ZNumberedObjectID::ZNumberedObjectID(const QString& ns)
    : mValue(0)
    , mNamespace(ns)
{
    QList<unsigned int>& created = createdIDs(ns);
    // Continues from the last entry and does not fill gaps: {1, 2, 5} gives 6. This relies on the
    // list being ascending.
    mValue = created.isEmpty() ? 1u : created.last() + 1u;
    created.append(mValue);
    // After the last number is deleted for recycling, the same number is issued again: {1, 2, 3}
    // without 3 gives 3. It must then leave the recycled list, or Restore could register it twice.
    recycledIDs(ns).removeOne(mValue);
}

ZNumberedObjectID ZNumberedObjectID::Create(const QString& ns)
{
    return ZNumberedObjectID(ns);
}

ZNumberedObjectID::ZNumberedObjectID(const ZNumberedObjectID& other) = default;
ZNumberedObjectID& ZNumberedObjectID::operator=(const ZNumberedObjectID& other) = default;

bool ZNumberedObjectID::operator==(const ZNumberedObjectID& other) const
{
    return mValue == other.mValue && mNamespace == other.mNamespace;
}

bool ZNumberedObjectID::operator!=(const ZNumberedObjectID& other) const
{
    return !(*this == other);
}

// Only a preview: nothing is reserved, so repeated calls give the same number until the created
// list changes.
unsigned int ZNumberedObjectID::GetNextObjectNumber(const QString& ns)
{
    const QList<unsigned int>& created = createdIDs(ns);
    return created.isEmpty() ? 1u : created.last() + 1u;
}

unsigned int ZNumberedObjectID::GetNextObjectNumber() const
{
    return GetNextObjectNumber(mNamespace);
}

// Offered with ZNumberedObjectID's interface; only the tests ask for it.
unsigned int ZNumberedObjectID::LastCreated() const
{
    const QList<unsigned int>& created = createdIDs(mNamespace);
    return created.isEmpty() ? 0u : created.last();
}

QList<unsigned int>& ZNumberedObjectID::ListOf(Registry& registry, const QString& ns)
{
    // Lists live on the heap, so a returned reference survives later insertions into the map, but
    // not Reset(). Asking for an unknown namespace adds an empty list for it.
    QList<unsigned int>*& list = registry[ns];
    if (!list)
        list = new QList<unsigned int>();
    return *list;
}

QList<unsigned int>& ZNumberedObjectID::createdIDs(const QString& ns)
{
    return ListOf(_sCreatedIDs, ns);
}

QList<unsigned int>& ZNumberedObjectID::recycledIDs(const QString& ns)
{
    return ListOf(_sRecycledIDs, ns);
}

// Offered with ZNumberedObjectID's interface; only the tests ask for it.
bool ZNumberedObjectID::namespaceExists(const QString& ns)
{
    return _sCreatedIDs.contains(ns);
}

void ZNumberedObjectID::Delete(bool recycle)
{
    QList<unsigned int>& recycled = recycledIDs(mNamespace);
    // Recycling an already recycled number is a silent no-op.
    if (recycle && recycled.contains(mValue))
        return;

    // value() does not insert, so an unknown namespace stays out of the created registry, which
    // namespaceExists() and Save() read.
    QList<unsigned int>* created = _sCreatedIDs.value(mNamespace, nullptr);
    if (!created || !created->contains(mValue)) {
        qDebug("%s:%d: ZNumberedObjectID was not created by Create()", __FILE__, __LINE__);
        return;
    }
    if (recycle)
        recycled.append(mValue);
    else
        recycled.removeOne(mValue);
    // With {1, 2, 3}, recycling 2 leaves {1, 3} created and {2} recycled; the next new number is
    // 4.
    created->removeOne(mValue);
}

void ZNumberedObjectID::Delete(ZNumberedObjectID& id, bool recycle)
{
    // Makes sure the namespace has a created list, so it exists afterwards even if the number is
    // not found.
    createdIDs(id.mNamespace);
    id.Delete(recycle);
}

void ZNumberedObjectID::Delete(const QString& ns, unsigned int value, bool /*recycle*/)
{
    // An unknown namespace or number is ignored without a message.
    if (QList<unsigned int>* created = _sCreatedIDs.value(ns, nullptr))
        created->removeOne(value);
}

bool ZNumberedObjectID::IsRecycled() const
{
    return IsRecycled(mNamespace, mValue);
}

bool ZNumberedObjectID::IsRecycled(const QString& ns, unsigned int value)
{
    return recycledIDs(ns).contains(value);
}

// Offered with ZNumberedObjectID's interface; only the tests ask for it.
void ZNumberedObjectID::Restore()
{
    if (!recycledIDs(mNamespace).removeOne(mValue))
        return;
    // Keeps the created list ascending.
    QList<unsigned int>& created = createdIDs(mNamespace);
    // Value 3 into {1, 4} stops at position 1 and gives {1, 3, 4}. Appended instead, it would be
    // last, and the next new number would repeat 4.
    int pos = 0;
    while (pos < created.size() && created.at(pos) <= mValue)
        ++pos;
    created.insert(pos, mValue);
}

void ZNumberedObjectID::Reset()
{
    // The maps hold raw pointers, so the lists are deleted before the maps are cleared.
    qDeleteAll(_sCreatedIDs);
    _sCreatedIDs.clear();
    qDeleteAll(_sRecycledIDs);
    _sRecycledIDs.clear();
}

void ZNumberedObjectID::Save(QDomElement& section)
{
    QDomDocument doc = section.ownerDocument();
    // Recycled numbers are not written, so they cannot be restored after a reload. A namespace
    // whose numbers are all deleted still gets an element.
    for (auto it = _sCreatedIDs.cbegin(); it != _sCreatedIDs.cend(); ++it) {
        QDomElement nsElement = doc.createElement(XTag::Namespace);
        nsElement.setAttribute(XTag::NameAttribute, it.key());
        for (unsigned int value : qAsConst(*it.value())) {
            QDomElement idElement = doc.createElement(XTag::NameID);
            idElement.setAttribute(XTag::ValueAttribute, QString::number(value));
            nsElement.appendChild(idElement);
        }
        section.appendChild(nsElement);
    }
}

void ZNumberedObjectID::Open(QDomElement& section)
{
    // Without this, loaded numbers would be appended to those already registered.
    Reset();
    for (QDomElement nsElement = section.firstChildElement(); !nsElement.isNull();
         nsElement = nsElement.nextSiblingElement(XTag::Namespace)) {
        QList<unsigned int>& created = createdIDs(nsElement.attribute(XTag::NameAttribute));
        for (QDomElement idElement = nsElement.firstChildElement(); !idElement.isNull();
             idElement = idElement.nextSiblingElement(XTag::NameID)) {
            // File order is kept, so the last child decides the next new number. Missing or
            // non-numeric text reads as 0.
            created.append(idElement.attribute(XTag::ValueAttribute).toUInt());
        }
    }
}

} // namespace Namespaces
