/*
 * Collects streamed text into rows of cells, which toString joins with the separators.
 */
#include "Export/ListStream.h"

ListStream& ListStream::operator<<(const QString& text)
{
    // Guarantees a last row with a last cell for the branches below.
    if (mRows.isEmpty())
        mRows.append(QList<QString>() << QString());
    if (text == QLatin1String("\n"))
        mRows.append(QList<QString>() << QString());
    else if (text == QLatin1String("\t"))
        mRows.last().append(QString());
    else
        mRows.last().last().append(text);
    return *this;
}

QString ListStream::toString() const { return toString(mCellSeparator, mRowSeparator); }

QString ListStream::toString(const QString& cellSeparator, const QString& rowSeparator) const
{
    QString out;
    for (const QList<QString>& row : mRows) {
        for (int i = 0; i < row.size(); ++i) {
            out += row[i];
            if (i + 1 < row.size())
                out += cellSeparator;
        }
        // Streaming "a" and then a line feed leaves an empty second row, so two row separators
        // come out.
        out += rowSeparator;
    }
    return out;
}
