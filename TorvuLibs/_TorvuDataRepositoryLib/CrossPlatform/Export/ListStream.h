#pragma once

#include <QList>
#include <QString>

// A table of text cells that the export writers fill in place of a text
// stream: a lone tab starts a new cell, a lone line feed a new row, and any
// other text joins the last cell.
class ListStream
{
public:
    ListStream() = default;
    ListStream(const QString& cellSeparator, const QString& rowSeparator)
        : mCellSeparator(cellSeparator), mRowSeparator(rowSeparator)
    {
    }

    ListStream& operator<<(const QString& text);

    // Every row's cells joined by the cell separator, each row followed by the row separator.
    QString toString() const;
    QString toString(const QString& cellSeparator, const QString& rowSeparator) const;

    // Used by the tests; nothing in the core calls it.
    const QList<QList<QString>>& Rows() const { return mRows; }
    void Clear() { mRows.clear(); }

    QString mCellSeparator;
    QString mRowSeparator;

private:
    QList<QList<QString>> mRows;
};
