#pragma once

#include <QDomElement>
#include <QString>
#include <QtGlobal>

// One catalogued sensor in summary form.
struct DatasheetSummaryItem
{
    qint32 mSensorID = 0;
    qint32 mIconID = 0;
    qint32 mPholexIconID = 0;
    qint32 mVersion = 0;
    qint32 mNumInputs = 1;
    QString mName;
    QString mListName;
    QString mFileName;
    QDomElement mDatasheet; // shares the catalogue's node
};
