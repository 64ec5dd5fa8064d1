#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QMap>
#include <QString>
#include <QVariant>

// The definition of one parameter-table column. Presets are keyed by the trial
// they are meant for and are never invalid variants.
struct ZParameterColumn
{
    ExperimentUID mID;
    quint32 mAttributes = 0;
    QString mName;
    QMap<ExperimentUID, QVariant> mPresets;
};
