#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

// Turns the assembler text of an Actuna device script into Torvucode bytes in
// two passes: emit and record label uses, then patch every use. Use one object
// per text; it stops at the first error.
class TorvucodeAssembler
{
public:
    // True when every line and every label reference was accepted; otherwise
    // mErrors holds one error line and mCode what was emitted before it.
    bool Assemble(const QString& source);
    // Logs and appends "<context>(<number>): <message>\n" to mErrors.
    void Error(const QString& message, int number, const QString& context);

    QVector<unsigned char> mCode;
    QMap<QString, int> mLabels;
    QList<QPair<QString, int>> mReferences;
    QString mErrors;

private:
    bool AssembleLine(const QString& line, int index);
    bool ResolveReferences();
};
