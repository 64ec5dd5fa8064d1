/*
 * Reads tab-separated text files from the resource folder into memory tables and answers lookups
 * from them. One table maps numbers to display strings; the others hold the calculator's function
 * tokens per language column, their older spellings and the language ids. The load calls fill the
 * tables and the getters only read them, so a lookup before a load finds nothing. Column order
 * ties the calculator tables together: one row gives the language ids, and later rows are read by
 * position. The path helpers touch no table.
 */
#include "Resources/ZResourceManager.h"

#include "Locale/ZLocaleSettings.h"
#include "Strings/QStringHelper.h"
#include "System/ZModuleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

// Initialised before kBadResourceID, since objects in one source file are set up in the order they
// are defined; the constructor must therefore not read that text.
ZResourceManager ZResourceManager::sInstance;

const QString ZResourceManager::kBadResourceID = QStringLiteral("bad resource ID");

namespace {

const QChar kZeroWidthSpace(0x200B);
// The printable sign for a line feed lets a text of several lines stay on one line of the file;
// loading turns it into a real break.
const QChar kVisibleLineFeed(0x240A);

QString ResourceFolder()
{
    return ZModuleInstance::GetResourcePath().path();
}

bool IsSkippedLine(const QString& line)
{
    // One leading slash is enough to make a line a comment. The empty test must come first, as
    // at(0) needs a character.
    return line.isEmpty() || line.at(0) == QLatin1Char('/');
}

QStringList SplitFields(const QString& line)
{
    // Empty fields are kept because a field's position tells its column: "A", tab, tab, "B" gives
    // three fields, not two.
    return line.split(QLatin1Char('\t'), Qt::KeepEmptyParts);
}

} // namespace

ZResourceManager::ZResourceManager() = default;
ZResourceManager::~ZResourceManager() = default;

// Offered with ZResourceManager's interface; only the tests ask for it.
bool ZResourceManager::LoadLanguageResources(const QString& baseName)
{
    // Cleared before the file is opened, so a failed load leaves no display strings rather than
    // those of the earlier language.
    mStringResources.clear();

    const QString suffix = ZLocaleSettings::sLocaleSettingsInstance.GetCompleteFilenameSuffix();
    const QString fileName = BuildResourceFileName(QStringLiteral("Strings") + QDir::separator() + baseName,
                                                   QStringLiteral("txt"), suffix, true);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    // A UTF-16 or UTF-32 byte order mark overrides the UTF-8 set above.
    in.setAutoDetectUnicode(true);

    // Thai text has no use for a direction mark; it gets a zero-width space.
    const QChar tilde = suffix == QLatin1String("tha") ? kZeroWidthSpace : QStringHelper::mRightToLeftMarker;

    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (IsSkippedLine(line))
            continue;
        const QStringList fields = SplitFields(line);
        // Name and number without a text: stored as an empty string, so the id counts as known and
        // does not yield the bad-ID text.
        if (fields.size() == 2) {
            mStringResources.insert(fields.at(1).toInt(), QString(QLatin1String("")));
        } else if (fields.size() == 3) {
            QString text = fields.at(2);
            text.replace(QLatin1Char('~'), tilde);
            text.replace(kVisibleLineFeed, QLatin1Char('\n'));
            // The marks become part of the stored text, so a changed flag shows only after the
            // next load. With both flags on, the text "Open" named X with id 12 is stored as
            // "Open(X)(12)".
            if (mShowResourceNames)
                text += QStringLiteral("(%1)").arg(fields.at(0));
            if (mShowResourceIDs)
                text += QStringLiteral("(%1)").arg(fields.at(1));
            // A number that occurs again replaces the earlier text.
            mStringResources.insert(fields.at(1).toInt(), text);
        }
    }
    return true;
}

// Offered with ZResourceManager's interface; only the tests ask for it.
bool ZResourceManager::LoadCalculatorTokenResources(const QString& baseName)
{
    // Works in two passes over one stream: the first stops after the "LanguagePairs" row, the
    // second goes on from there. Token rows above the pairs row are thus never stored.
    const QString fileName = ResourceFolder() + QDir::separator() + QStringLiteral("Strings") + QDir::separator()
            + baseName + QStringLiteral("_calc_tokens.txt");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);

    bool foundPairs = false;
    while (!in.atEnd() && !foundPairs) {
        const QString line = in.readLine();
        if (IsSkippedLine(line))
            continue;
        const QStringList fields = SplitFields(line);
        if (fields.at(0) != QLatin1String("LanguagePairs"))
            continue;
        // A pairs row without any pair ends the load before a table is changed.
        if (fields.size() < 2)
            return false;
        for (int i = 1; i < fields.size(); ++i) {
            const QStringList parts = fields.at(i).split(QLatin1Char(','), Qt::KeepEmptyParts);
            if (parts.size() != 2)
                continue;
            // Both halves are hexadecimal. The primary language takes the low ten bits and the
            // sublanguage the bits above, as in a Windows language id: "07,01" gives 0x07 | 0x0400
            // = 0x0407.
            const unsigned int primary = parts.at(0).toUInt(nullptr, 16);
            const unsigned int sub = parts.at(1).toUInt(nullptr, 16);
            mLanguageIDs.append(static_cast<unsigned short>((primary | (sub << 10)) & 0xFFFFu));
        }
        mNumLanguageColumns += fields.size() - 1;
        foundPairs = true;
    }
    if (!foundPairs)
        return false;

    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (IsSkippedLine(line))
            continue;
        const QStringList fields = SplitFields(line);
        // A token row needs a name, an id and at least one text.
        if (fields.size() < 3)
            continue;
        if (fields.at(0).startsWith(QLatin1String("STR_CALCULATOR_FUNCTION_TOKEN"))) {
            // Dropping name and id makes list position 0 the first language column. A repeated id
            // replaces the earlier list.
            mCalculatorTokens.insert(fields.at(1).toUInt(), fields.mid(2));
        } else if (fields.at(0).startsWith(QLatin1String("STR_DS19_CALCULATOR_FUNCTION_TOKEN"))) {
            const std::int32_t tokenID = fields.at(1).toInt();
            // Each filled cell becomes a record of its own, with column 0 in field 2. A row with
            // the texts "a", "", "c" gives records for columns 0 and 2, provided both have a
            // language id.
            for (int column = 0; column + 2 < fields.size(); ++column) {
                const QString& text = fields.at(column + 2);
                if (text.isEmpty() || column >= mLanguageIDs.size())
                    continue;
                CalculatorLegacyToken token;
                token.tokenID = tokenID;
                token.languageID = mLanguageIDs.at(column);
                token.legacyText = text;
                mCalculatorLegacyTokens.append(token);
            }
        }
    }
    return true;
}

// Offered with ZResourceManager's interface; only the tests ask for it.
void ZResourceManager::FreeAllResources()
{
    mStringResources.clear();
}

QString ZResourceManager::BuildResourceFileName(const QString& base, const QString& extension,
                                                const QString& suffix, bool addSuffix) const
{
    // The base "Strings/app" with suffix "tha" and extension "txt" ends in "Strings/app_tha.txt";
    // without the suffix the underscore goes too.
    QString name = ResourceFolder() + QDir::separator() + base;
    if (addSuffix)
        name += QLatin1Char('_') + suffix;
    return name + QLatin1Char('.') + extension;
}

// Offered with ZResourceManager's interface; only the tests ask for it.
QString ZResourceManager::FindAndPickResourceLanguageFile(const QString& base, const QString& extension,
                                                          bool addSuffix) const
{
    // Only builds the name for the current locale; whether the file exists is left to the caller.
    return BuildResourceFileName(base, extension,
                                 ZLocaleSettings::sLocaleSettingsInstance.GetCompleteFilenameSuffix(), addSuffix);
}

// Offered with ZResourceManager's interface; only the tests ask for it.
QString ZResourceManager::PickResourceLanguageFile(QStringList& candidates) const
{
    if (candidates.isEmpty())
        return QString();
    const QString primary = ZLocaleSettings::sLocaleSettingsInstance.GetPrimaryLanguageFilenameSuffix();
    const QString complete = ZLocaleSettings::sLocaleSettingsInstance.GetCompleteFilenameSuffix();
    // The folder counts as well as the file name, so files sorted into language folders match too.
    const auto contains = [](const QString& candidate, const QString& part) {
        const QFileInfo info(candidate);
        return info.fileName().contains(part) || info.path().contains(part);
    };
    // The first candidate matching both suffixes wins at once. Failing that, the last one with the
    // primary suffix is taken, and failing that the first of the list: primary matches at 1 and 3
    // without a complete one give 3.
    int lastPrimary = -1;
    for (int i = 0; i < candidates.size(); ++i) {
        if (!contains(candidates.at(i), primary))
            continue;
        if (contains(candidates.at(i), complete))
            return candidates.at(i);
        lastPrimary = i;
    }
    return candidates.at(lastPrimary >= 0 ? lastPrimary : 0);
}

// Offered with ZResourceManager's interface; only the tests ask for it.
QString ZResourceManager::GetResourcePath(const QString& name) const
{
    return ResourceFolder() + QDir::separator() + name;
}

// Offered with ZResourceManager's interface; only the tests ask for it.
QString ZResourceManager::GetPathToIconResource(const QString& name) const
{
    return ResourceFolder() + QDir::separator() + QStringLiteral("Images") + QDir::separator() + name;
}

// Offered with ZResourceManager's interface; only the tests ask for it.
QString ZResourceManager::GetPathToSplashImageResource(const QString& name) const
{
    return ResourceFolder() + QDir::separator() + QStringLiteral("Images") + QDir::separator()
            + QStringLiteral("Splash") + QDir::separator() + name;
}

bool ZResourceManager::HasStringResource(unsigned int id) const
{
    // The table has signed keys while callers pass unsigned ids, so each lookup needs this same
    // cast.
    return mStringResources.contains(static_cast<std::int32_t>(id));
}

QString ZResourceManager::LoadStringResource(unsigned int id) const
{
    // An unknown id yields an ordinary text, so a caller that must tell the cases apart asks
    // HasStringResource first.
    auto it = mStringResources.constFind(static_cast<std::int32_t>(id));
    return it == mStringResources.constEnd() ? kBadResourceID : it.value();
}

// Offered with ZResourceManager's interface; only the tests ask for it.
QString ZResourceManager::LoadTwoLineStringResource(unsigned int id1, unsigned int id2, bool blankLineBetween) const
{
    // Only a missing first string is an error. A missing or empty second one adds no line break,
    // so the first text then stands alone.
    if (!HasStringResource(id1))
        return kBadResourceID;
    QString text = LoadStringResource(id1);
    if (HasStringResource(id2)) {
        const QString second = LoadStringResource(id2);
        if (!second.isEmpty()) {
            text += QLatin1Char('\n');
            if (blankLineBetween)
                text += QLatin1Char('\n');
            text += second;
        }
    }
    return text;
}

// Offered with ZResourceManager's interface; only the tests ask for it.
QString ZResourceManager::LoadThreeLineStringResource(unsigned int id1, unsigned int id2, unsigned int id3) const
{
    // A missing second string ends the text even when the third exists, while an empty second is
    // merely skipped: "A", "", "C" gives "A" and "C" on two lines.
    if (!HasStringResource(id1))
        return kBadResourceID;
    QString text = LoadStringResource(id1);
    if (!HasStringResource(id2))
        return text;
    const QString second = LoadStringResource(id2);
    if (!second.isEmpty())
        text += QLatin1Char('\n') + second;
    if (HasStringResource(id3)) {
        const QString third = LoadStringResource(id3);
        if (!third.isEmpty())
            text += QLatin1Char('\n') + third;
    }
    return text;
}

// Offered with ZResourceManager's interface; only the tests ask for it.
int ZResourceManager::StringResourceLength(unsigned int id) const
{
    // An unknown id gives 0, not the length of the bad-ID text.
    return mStringResources.value(static_cast<std::int32_t>(id)).length();
}

// Offered with ZResourceManager's interface; only the tests ask for it.
QString ZResourceManager::GetDateTimeFormatString() const
{
    // Display string 9 carries the date order, so the language strings must be loaded first. Any
    // other value, or none, puts the month before the day.
    if (mStringResources.value(9) == QLatin1String("DD_MM_YYYY"))
        return QStringLiteral("ddd d MMM yyyy hh:mm:ss");
    return QStringLiteral("ddd MMM d yyyy hh:mm:ss");
}

// Offered with ZResourceManager's interface; only the tests ask for it.
int ZResourceManager::GetNumCalculatorTokenLanguages() const
{
    return mLanguageIDs.size();
}

int ZResourceManager::GetNumCalculatorTokenIDs() const
{
    return mCalculatorTokens.size();
}

QList<unsigned short> ZResourceManager::GetLanguageIDList() const
{
    return mLanguageIDs;
}

QStringList ZResourceManager::GetCalculatorTokenListByID(unsigned int id) const
{
    // Works on a copy, so the stored list keeps its own length. With four columns, "sin", "sen"
    // comes back as "sin", "sen", "sen", "sen". An unknown id gives an empty list, which the loop
    // must not ask for its last entry.
    QStringList list = mCalculatorTokens.value(id);
    while (!list.isEmpty() && list.size() < mNumLanguageColumns)
        list.append(list.last());
    return list;
}

QStringList ZResourceManager::GetCalculatorTokenListByIndex(int index, unsigned int& id) const
{
    // Out of range, the caller's id is left unchanged.
    if (index < 0 || index >= mCalculatorTokens.size())
        return QStringList();
    // Hash order is arbitrary and may change when tokens are added, so an index is good only for
    // walking an unchanged table, not for keeping. Each call steps from the start.
    auto it = mCalculatorTokens.constBegin();
    std::advance(it, index);
    id = it.key();
    return GetCalculatorTokenListByID(it.key());
}

// Offered with ZResourceManager's interface; only the tests ask for it.
QStringList ZResourceManager::GetCalculatorTokenListByName(const QString& name, unsigned short languageID,
                                                           unsigned int& id) const
{
    // The language's first position in the id list is the column to compare.
    const int column = mLanguageIDs.indexOf(languageID);
    if (column >= 0) {
        for (auto it = mCalculatorTokens.constBegin(); it != mCalculatorTokens.constEnd(); ++it) {
            // Compares the stored, unlengthened lists: a row too short for the column does not
            // match through its repeated last entry. The list returned is unlengthened too.
            if (column < it.value().size() && it.value().at(column) == name) {
                id = it.key();
                return it.value();
            }
        }
    }
    // Unlike the lookup by index, a miss resets the id.
    id = 0;
    return QStringList();
}

int ZResourceManager::GetNumCalculatorLegacyTokens() const
{
    return mCalculatorLegacyTokens.size();
}

bool ZResourceManager::GetCalculatorLegacyTokenByIndex(int index, QString& tokenText, unsigned short& languageID,
                                                       QString& legacyText) const
{
    if (index < 0 || index >= mCalculatorLegacyTokens.size())
        return false;
    const CalculatorLegacyToken& token = mCalculatorLegacyTokens.at(index);
    auto it = mCalculatorTokens.constFind(static_cast<unsigned int>(token.tokenID));
    // False also comes for a valid index whose id has no current token, so a caller walking the
    // records should go on after it. The outputs are written only past this point.
    if (it == mCalculatorTokens.constEnd() || it.value().isEmpty())
        return false;
    // The current name is taken from the first language column, whatever language the older text
    // belongs to.
    tokenText = it.value().first();
    languageID = token.languageID;
    legacyText = token.legacyText;
    return true;
}

// Offered with ZResourceManager's interface; only the tests ask for it.
bool ZResourceManager::GetCalculatorLegacyTokensByResource(unsigned int tokenID, QStringList& texts,
                                                           QList<unsigned short>& languageIDs) const
{
    bool found = false;
    for (const CalculatorLegacyToken& token : mCalculatorLegacyTokens) {
        if (static_cast<unsigned int>(token.tokenID) == tokenID) {
            // Both lists grow together, so matching positions belong together if they had equal
            // lengths on entry. Earlier contents stay.
            texts.append(token.legacyText);
            languageIDs.append(token.languageID);
            found = true;
        }
    }
    return found;
}
