#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// An older calculator function name and the language column it came from.
struct CalculatorLegacyToken
{
    std::int32_t tokenID = 0;
    unsigned short languageID = 0;
    QString legacyText;
};

// Language texts read from the resource folder's plain-text files: display
// strings by number, and the calculator's function names per language.
// Meant for one thread at a time.
class ZResourceManager
{
public:
    ZResourceManager();
    virtual ~ZResourceManager();

    static ZResourceManager sInstance;

    // The string file of the application language ("Strings/<base>_<code>.txt").
    bool LoadLanguageResources(const QString& baseName);
    // "Strings/<base>_calc_tokens.txt"; adds to what an earlier load gave.
    bool LoadCalculatorTokenResources(const QString& baseName);
    // Empties the display strings only.
    void FreeAllResources();

    QString BuildResourceFileName(const QString& base, const QString& extension, const QString& suffix,
                                  bool addSuffix) const;
    QString FindAndPickResourceLanguageFile(const QString& base, const QString& extension, bool addSuffix) const;
    QString PickResourceLanguageFile(QStringList& candidates) const;
    QString GetResourcePath(const QString& name) const;
    QString GetPathToIconResource(const QString& name) const;
    QString GetPathToSplashImageResource(const QString& name) const;

    bool HasStringResource(unsigned int id) const;
    // "bad resource ID" for an unknown id.
    QString LoadStringResource(unsigned int id) const;
    QString LoadTwoLineStringResource(unsigned int id1, unsigned int id2, bool blankLineBetween) const;
    QString LoadThreeLineStringResource(unsigned int id1, unsigned int id2, unsigned int id3) const;
    int StringResourceLength(unsigned int id) const;
    QString GetDateTimeFormatString() const;

    int GetNumCalculatorTokenLanguages() const;
    int GetNumCalculatorTokenIDs() const;
    QList<unsigned short> GetLanguageIDList() const;
    // Lengthened to one entry per language column by repeating its last entry.
    QStringList GetCalculatorTokenListByID(unsigned int id) const;
    QStringList GetCalculatorTokenListByIndex(int index, unsigned int& id) const;
    QStringList GetCalculatorTokenListByName(const QString& name, unsigned short languageID,
                                             unsigned int& id) const;
    int GetNumCalculatorLegacyTokens() const;
    bool GetCalculatorLegacyTokenByIndex(int index, QString& tokenText, unsigned short& languageID,
                                         QString& legacyText) const;
    bool GetCalculatorLegacyTokensByResource(unsigned int tokenID, QStringList& texts,
                                             QList<unsigned short>& languageIDs) const;

private:
    static const QString kBadResourceID;

    QHash<std::int32_t, QString> mStringResources;
    QList<unsigned short> mLanguageIDs;
    QHash<unsigned int, QStringList> mCalculatorTokens;
    QList<CalculatorLegacyToken> mCalculatorLegacyTokens;
    // Columns named by the pairs lines, malformed pairs included; token
    // lists are lengthened to this, not to the number of ids.
    int mNumLanguageColumns = 0;
    // Debugging aids: append each string's name or id to its text.
    bool mShowResourceNames = false;
    bool mShowResourceIDs = false;
};
