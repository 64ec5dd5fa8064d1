// Fitting an imported block program to the present workspace: variable and
// function names that clash, and the position of its blocks.
#include "blockcoding/BlocklyXMLExportImportHelper.h"

#include "Repository/IRepository.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>

namespace {

const QString kFieldStart = QStringLiteral("<field name=\"%1\">");
const QString kEndTag = QStringLiteral("</%1>");
// The closing bracket limits this to arguments that carry nothing but a name; kArgOpen also
// matches those with further attributes after it.
const QString kArgExact = QStringLiteral("<arg name=\"%1\">");
const QString kArgOpen = QStringLiteral("<arg name=\"%1\"");
const QString kVariableText = QStringLiteral(">%1</variable>");
const QString kFieldText = QStringLiteral(">%1</field>");
const QString kMutation = QStringLiteral("<mutation name=\"%1\">");
// Fits only x directly followed by y with one space between them, the form the repositioning looks
// for.
const QString kPosition = QStringLiteral("x=\"%1\" y=\"%2\"");

bool IsFunctionDefinition(const QDomElement& block)
{
    const QString type = block.attribute(QStringLiteral("type"));
    return type == QLatin1String(kXMLTagBlocklyFuncReturnType) || type == QLatin1String(kXMLTagBlocklyFuncNoReturnType);
}

bool ContainsIgnoringCase(const QStringList& list, const QString& name)
{
    return list.contains(name, Qt::CaseInsensitive);
}

} // namespace

// Adds to the stored names without clearing them. Empty or unparsable text leaves them as they
// are.
void BlocklyXMLExportImportHelper::SetPreImportXML(const QString& xml)
{
    if (xml.isEmpty())
        return;
    QDomDocument document;
    if (!document.setContent(xml))
        return;
    // The workspace is the document's element "xml" (or its first such child).
    QDomElement workspace = document.documentElement();
    if (workspace.tagName() != QLatin1String("xml"))
        workspace = workspace.firstChildElement(QStringLiteral("xml"));
    // With compare false nothing reaches the last list, so mImportedVariableNames is only there to
    // fill the parameter.
    IdentifyBlocklyVariables(workspace, false, mPreImportVariableNames, mPreImportVariableIds, mImportedVariableNames);
    QStringList unused;
    IdentifyBlocklyFunctions(workspace, false, mPreImportFunctionNames, unused);
}

// Reads names and ids packed without separators behind a table of their lengths. For
// "{:5,3;4,3}speedid1timeid2" the first pair takes "speed" and "id1", read moves to 8, and the
// second takes "time" and "id2". Text between the brace and the colon is ignored.
void BlocklyXMLExportImportHelper::SetPreImportVariablesInfo(const QString& packed)
{
    if (!packed.startsWith(QLatin1Char('{')))
        return;
    const int colon = packed.indexOf(QLatin1Char(':'));
    const int close = packed.indexOf(QLatin1Char('}'));
    if (colon <= 0 || close <= colon)
        return;
    const QStringList parts = packed.mid(colon + 1, close - colon - 1).split(QLatin1Char(';'), Qt::KeepEmptyParts);
    const QString block = packed.mid(close + 1);
    int read = 0;
    for (const QString& part : parts) {
        const QStringList pair = part.split(QLatin1Char(','));
        if (pair.size() != 2)
            continue;
        // A negative length would make mid() return the whole rest and move read backwards, so it
        // is raised to 0. Text that is no number also gives 0.
        const int nameLength = qMax(0, pair[0].toInt(nullptr, 10));
        const int idLength = qMax(0, pair[1].toInt(nullptr, 10));
        const QString name = block.mid(read, nameLength);
        const QString id = block.mid(read + nameLength, idLength);
        // The comparison respects case, so "Speed" and "speed" are both kept. For a name already
        // stored the first id stays.
        if (!mPreImportVariableNames.contains(name)) {
            mPreImportVariableNames.append(name);
            mPreImportVariableIds.append(id);
        }
        // Has to advance for a skipped duplicate too, or the following names would be cut at the
        // wrong place.
        read += nameLength + idLength;
    }
}

bool BlocklyXMLExportImportHelper::IdentifyBlocklyVariables(const QDomElement& workspace, bool compare,
                                                            QStringList& names, QStringList& ids, QStringList& others)
{
    if (workspace.isNull())
        return false;
    const QDomElement group = workspace.firstChildElement(QLatin1String(kXMLTagBlocklyVariablesGroup));
    if (group.isNull())
        return false;
    bool seen = false;
    for (QDomElement variable = group.firstChildElement(QLatin1String(kXMLTagBlocklyVariableElement));
         !variable.isNull(); variable = variable.nextSiblingElement(QLatin1String(kXMLTagBlocklyVariableElement))) {
        // Set before the comparison, so the result says that the workspace has variables, even if
        // none of them clash.
        seen = true;
        const QString name = variable.text();
        const QString id = variable.attribute(QStringLiteral("id"));
        // Case is ignored here, so an imported "speed" clashes with a present "Speed".
        if (!compare || ContainsIgnoringCase(mPreImportVariableNames, name)) {
            names.append(name);
            ids.append(id);
        } else {
            others.append(name);
        }
    }
    return seen;
}

bool BlocklyXMLExportImportHelper::IdentifyBlocklyFunctions(const QDomElement& workspace, bool compare,
                                                            QStringList& names, QStringList& blockIds)
{
    bool appended = false;
    // Visits only direct children of the workspace, so a block nested inside another is not
    // considered. A null workspace has no children and ends the loop at once.
    for (QDomElement block = workspace.firstChildElement(QLatin1String(kXMLTagBlocklyBlockElement)); !block.isNull();
         block = block.nextSiblingElement(QLatin1String(kXMLTagBlocklyBlockElement))) {
        if (!IsFunctionDefinition(block))
            continue;
        // The function's name is the text of the definition's first field; a definition without a
        // field is passed over.
        const QDomElement field = block.firstChildElement(QStringLiteral("field"));
        if (field.isNull())
            continue;
        const QString name = field.text();
        if (!compare || ContainsIgnoringCase(mPreImportFunctionNames, name)) {
            names.append(name);
            blockIds.append(block.attribute(QStringLiteral("id")));
            appended = true;
        }
    }
    return appended;
}

bool BlocklyXMLExportImportHelper::FindPositionOfBlocks(const QDomElement& workspace, QVector<int>& xs,
                                                        QVector<int>& ys, QRect& bounds)
{
    bool any = false;
    for (QDomElement block = workspace.firstChildElement(QLatin1String(kXMLTagBlocklyBlockElement)); !block.isNull();
         block = block.nextSiblingElement(QLatin1String(kXMLTagBlocklyBlockElement))) {
        if (!block.hasAttribute(QLatin1String(kXMLTagBlocklyBlockAttributeX))
            || !block.hasAttribute(QLatin1String(kXMLTagBlocklyBlockAttributeY)))
            continue;
        const int x = block.attribute(QLatin1String(kXMLTagBlocklyBlockAttributeX)).toInt(nullptr, 10);
        const int y = block.attribute(QLatin1String(kXMLTagBlocklyBlockAttributeY)).toInt(nullptr, 10);
        xs.append(x);
        ys.append(y);
        // A point is entered as a 1 by 1 rectangle, since QRect treats one of zero size as null
        // and united() would drop it. Points (10,20) and (110,60) give a rectangle 101 wide and 41
        // high.
        const QRect point(x, y, 1, 1);
        bounds = any ? bounds.united(point) : point;
        any = true;
    }
    return any;
}

// Splits a name into a pattern and the number to count on from: "Motor12" gives "Motor%1" and 12,
// "Speed" gives "Speed%1" and 1, and "7" gives "%1" and 7.
QString BlocklyXMLExportImportHelper::ConstructUniqueNameFormat(const QString& name, int& number)
{
    int digits = 0;
    while (digits < name.size() && name.at(name.size() - 1 - digits).isDigit())
        ++digits;
    if (digits > 0 && digits < name.size()) {
        number = name.right(digits).toInt(nullptr, 10);
        return name.left(name.size() - digits) + QStringLiteral("%1");
    }
    if (digits == 0 && !name.isEmpty()) {
        // An unnumbered name counts as the first, so the first proposal for "Speed" is "Speed2".
        number = 1;
        return name + QStringLiteral("%1");
    }
    bool ok = false;
    // Reached by names that are all digits or empty. If the number does not fit an int, counting
    // starts from 0.
    number = name.toInt(&ok, 10);
    if (!ok)
        number = 0;
    return QStringLiteral("%1");
}

namespace {

// The format's first name after the number that is not taken.
template <typename Taken>
QString FirstFreeName(const QString& format, int number, Taken taken)
{
    QString candidate;
    do {
        // Counting up before the first test means the starting number itself is never proposed.
        ++number;
        candidate = format.arg(number);
    } while (taken(candidate));
    return candidate;
}

} // namespace

QString BlocklyXMLExportImportHelper::GenerateUniqueBlocklyName(const QString& name, const QStringList& a,
                                                                const QStringList& b, const QStringList& c)
{
    // An empty name stays empty; otherwise the pattern would turn it into a bare number.
    if (name.isEmpty())
        return name;
    int number = 0;
    const QString format = ConstructUniqueNameFormat(name, number);
    return FirstFreeName(format, number, [&](const QString& candidate) {
        return a.contains(candidate) || b.contains(candidate) || c.contains(candidate);
    });
}

QString BlocklyXMLExportImportHelper::GenerateUniqueDataSourceName(const QString& name)
{
    ZData::IRepository* repository = ZData::Repository();
    int number = 0;
    const QString format = ConstructUniqueNameFormat(name, number);
    return FirstFreeName(format, number, [repository](const QString& candidate) {
        // Without a repository nothing counts as taken, so the first candidate is returned.
        return repository && repository->FindDataSource(candidate, 2);
    });
}

int BlocklyXMLExportImportHelper::FindIndexOfExistingVariableName(const QString& name) const
{
    // An exact match wins over one that differs in case: with "speed" and "Speed" both present,
    // "Speed" finds the second, not the first.
    const int exact = mPreImportVariableNames.indexOf(name);
    if (exact >= 0)
        return exact;
    for (int i = 0; i < mPreImportVariableNames.size(); ++i) {
        if (mPreImportVariableNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Finds the next occurrence of the id and, from the tag around it, where the variable's name
// stands: in the name attribute of an arg, or in the text of a field or variable element.
bool BlocklyXMLExportImportHelper::FindInstanceOfVariableId(const QString& xml, const QString& id, int from,
                                                            int& tagStart, int& continueAt, int& nameStart,
                                                            int& nameEnd, bool& isParameter)
{
    isParameter = false;
    const int at = xml.indexOf(id, from);
    if (at <= 0)
        return false;
    tagStart = xml.lastIndexOf(QLatin1Char('<'), at);
    if (tagStart <= 0)
        return false;
    // The kind of element is judged from the first 20 characters of its tag, enough to hold the
    // tag name.
    const QString window = xml.mid(tagStart, 20);
    QString endTag;
    if (window.contains(QLatin1String("arg"))) {
        endTag = kEndTag.arg(QStringLiteral("arg"));
        const int nameMark = xml.indexOf(QLatin1String("name"), tagStart);
        if (nameMark < 0)
            return false;
        // Skips the four letters of name plus the equals sign and the opening quote.
        nameStart = nameMark + 4 + 2;
        nameEnd = xml.indexOf(QLatin1Char('"'), nameStart);
        if (nameEnd < 0)
            return false;
        isParameter = true;
    } else if (!window.contains(QLatin1String("field")) && window.contains(QLatin1String("variable"))) {
        endTag = kEndTag.arg(QStringLiteral("variable"));
    } else if (window.contains(QLatin1String("field"))) {
        endTag = kEndTag.arg(QStringLiteral("field"));
    } else {
        return false;
    }
    const int end = xml.indexOf(endTag, at);
    if (end <= at)
        return false;
    continueAt = end + endTag.size();
    if (!isParameter) {
        // The name runs from the last closing bracket before the end tag. For an element without
        // text both ends are equal, and the new name is simply inserted.
        nameStart = xml.lastIndexOf(QLatin1Char('>'), end - 1) + 1;
        nameEnd = end;
    }
    return true;
}

// Follows the id rather than the name, so another variable's elements are not touched by the loop.
// The rename is announced through MatchRename even if no occurrence was found.
QString BlocklyXMLExportImportHelper::RenameVariable(const QString& xml, const QString& id, const QString& name,
                                                     const QString& newName)
{
    QString text = xml;
    int position = 0;
    bool parameter = false;
    int tagStart = 0;
    int continueAt = 0;
    int nameStart = 0;
    int nameEnd = 0;
    bool isParameter = false;
    // An empty id would be found at every position, so it is kept out of the search.
    while (!id.isEmpty()
           && FindInstanceOfVariableId(text, id, position, tagStart, continueAt, nameStart, nameEnd, isParameter)) {
        if (nameEnd < nameStart)
            break;
        text.replace(nameStart, nameEnd - nameStart, newName);
        // continueAt belongs to the text before the replacement. Changing "speed" to "speed2"
        // makes the text one character longer, so the next search starts one further on.
        position = continueAt + (newName.size() - (nameEnd - nameStart));
        parameter = parameter || isParameter;
    }
    // An argument written with a name alone has no id the loop could find, so it is renamed by its
    // name, and only if the variable turned out to be a parameter.
    if (parameter)
        text.replace(kArgExact.arg(name), kArgExact.arg(newName), Qt::CaseSensitive);
    if (MatchRename.GetDelegateCount() > 0)
        MatchRename.Raise(*this, ZHardwareMatcherRenameEventArgs(name, newName));
    return text;
}

QString BlocklyXMLExportImportHelper::HandleBlocklyVariableNameConflicts(const QString& xml, const QStringList& names,
                                                                         const QStringList& ids, bool merge)
{
    QString text = xml;
    for (int i = 0; i < names.size() && i < ids.size(); ++i) {
        const QString& name = names[i];
        // The other clashing names are avoided as well, so a proposal does not take the name of a
        // conflict still waiting its turn.
        const QString proposed = GenerateUniqueBlocklyName(name, mPreImportVariableNames, names, mImportedVariableNames);
        const int present = FindIndexOfExistingVariableName(name);
        bool doMerge = merge;
        // A merge asked for by the caller holds for all conflicts and raises no question.
        if (!merge && present >= 0 && ImportMatchVariable.GetDelegateCount() > 0) {
            ZBlocklyXMLImportMatchVariableEventArgs args(name, proposed);
            ImportMatchVariable.Raise(*this, args);
            doMerge = !args.mRename;
        }
        if (doMerge) {
            // A merge without present counterpart changes nothing.
            if (present < 0 || present >= mPreImportVariableIds.size())
                continue;
            // Replacing the id everywhere in the text makes the imported blocks refer to the
            // variable already present.
            text.replace(ids[i], mPreImportVariableIds[present], Qt::CaseSensitive);
            // True when the two names differ only in case. If "speed" merges into "Speed", the
            // name shown in variable, arg and field elements has to follow the present spelling.
            if (!mPreImportVariableNames.contains(name)) {
                const QString& presentName = mPreImportVariableNames[present];
                for (const QString& pattern : {kVariableText, kArgOpen, kFieldText})
                    text.replace(pattern.arg(name), pattern.arg(presentName), Qt::CaseSensitive);
            }
        } else {
            text = RenameVariable(text, ids[i], name, proposed);
        }
    }
    return text;
}

// Works by name alone and leaves the block ids unused. Definition and callers must change
// together, as Blockly ties a call to its function by name.
QString BlocklyXMLExportImportHelper::HandleBlocklyFunctionNameConflicts(const QString& xml, const QStringList& names,
                                                                         const QStringList&)
{
    QString text = xml;
    const QString fieldEnd = kEndTag.arg(QStringLiteral("field"));
    for (const QString& name : names) {
        const QString newName = GenerateUniqueBlocklyName(name, mPreImportFunctionNames, names, mImportedVariableNames);
        const QString fieldStart = kFieldStart.arg(QStringLiteral("NAME"));
        text.replace(fieldStart + name + fieldEnd, fieldStart + newName + fieldEnd, Qt::CaseSensitive);
        // Call blocks carry the function's name in their mutation element, not in a NAME field.
        text.replace(kMutation.arg(name), kMutation.arg(newName), Qt::CaseSensitive);
        if (MatchRename.GetDelegateCount() > 0)
            MatchRename.Raise(*this, ZHardwareMatcherRenameEventArgs(name, newName));
    }
    return text;
}

QString BlocklyXMLExportImportHelper::HandleRepositioningImportBlocks(const QString& xml, const QRect& visible,
                                                                      const QRect& bounds, const QVector<int>& xs,
                                                                      const QVector<int>& ys)
{
    // QRect's right() is left plus width minus 1, so 1 is added to get the width back. A left of 0
    // and a width of 800 give 400, and a single block at 100 gives 100, which makes dx 300.
    const auto centreX = [](const QRect& r) { return r.left() + (r.right() - r.left() + 1) / 2; };
    const auto centreY = [](const QRect& r) { return r.top() + (r.bottom() - r.top() + 1) / 2; };
    const int dx = centreX(visible) - centreX(bounds);
    const int dy = centreY(visible) - centreY(bounds);
    // One pass: each listed position becomes its shifted pair once, so a block
    // moved onto another's old position does not move twice.
    QHash<QString, QString> moves;
    for (int i = 0; i < xs.size() && i < ys.size(); ++i) {
        const QString from = kPosition.arg(xs[i]).arg(ys[i]);
        // Blocks that share a position also share the shift, so one entry serves them all.
        if (!moves.contains(from))
            moves.insert(from, kPosition.arg(xs[i] + dx).arg(ys[i] + dy));
    }
    if (moves.isEmpty())
        return xml;
    QString result;
    result.reserve(xml.size());
    int copied = 0;
    for (int at = xml.indexOf(QLatin1String("x=\"")); at >= 0; at = xml.indexOf(QLatin1String("x=\""), at + 1)) {
        // x="<digits>" y="<digits>": the longest candidate ends at the second value's quote.
        const int firstEnd = xml.indexOf(QLatin1Char('"'), at + 3);
        if (firstEnd < 0)
            break;
        // An x attribute not directly followed by y is left alone, and the search goes on behind
        // it.
        if (!xml.midRef(firstEnd, 5).startsWith(QLatin1String("\" y=\"")))
            continue;
        const int secondEnd = xml.indexOf(QLatin1Char('"'), firstEnd + 5);
        if (secondEnd < 0)
            break;
        // The key includes the quotes, so a listed x of 10 cannot match the start of 100. Pairs
        // that are not in the list are left as they are.
        const auto found = moves.constFind(xml.mid(at, secondEnd + 1 - at));
        if (found == moves.constEnd())
            continue;
        result += xml.midRef(copied, at - copied);
        result += found.value();
        copied = secondEnd + 1;
        // The search resumes behind the pair just replaced, and the text in between is copied with
        // the next match or with the rest at the end.
        at = secondEnd;
    }
    result += xml.midRef(copied);
    return result;
}

bool BlocklyXMLExportImportHelper::HasImportedVariableToResolve(QString& id, QString& name, QString& newName) const
{
    if (mConflictingVariableNames.isEmpty() || mConflictingVariableIds.isEmpty())
        return false;
    id = mConflictingVariableIds.first();
    name = mConflictingVariableNames.first();
    // Worked out afresh on each call, so it takes account of names given while settling earlier
    // conflicts.
    newName = GenerateUniqueBlocklyName(name, mPreImportVariableNames, mConflictingVariableNames, mImportedVariableNames);
    return true;
}

bool BlocklyXMLExportImportHelper::ResolveImportedVariable(bool rename, const QString& id, const QString& newName)
{
    const int index = mConflictingVariableIds.indexOf(id);
    if (index < 0 || index >= mConflictingVariableNames.size())
        return false;
    const QString oldName = mConflictingVariableNames[index];
    if (rename) {
        mResolvedXML = RenameVariable(mResolvedXML, id, oldName, newName);
        mConflictingVariableIds.removeAt(index);
        mConflictingVariableNames.removeAt(index);
        // Records the new name so that the proposals for the remaining conflicts avoid it.
        mImportedVariableNames.append(newName);
        return true;
    }
    const int present = FindIndexOfExistingVariableName(oldName);
    // Without a present variable to merge into, text and conflict lists stay unchanged.
    if (present < 0 || present >= mPreImportVariableIds.size())
        return false;
    mResolvedXML.replace(id, mPreImportVariableIds[present], Qt::CaseSensitive);
    mConflictingVariableIds.removeAt(index);
    mConflictingVariableNames.removeAt(index);
    return true;
}
