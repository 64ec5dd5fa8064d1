#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QList>
#include <QString>

// One measurement data set a caller asks the element-driven export for, with its options.
class ZDataExportElement
{
public:
    enum Flag : quint32 {
        // The data set becomes a column.
        ExportColumn = 0x1,
        // The bundle gets a time or wavelength column if it has none; also cuts elements into bundles.
        IndependentColumn = 0x2,
        UseShortName = 0x10,
        // The data column is named by the label (the independent column keeps its measurement's name).
        UseLabel = 0x20,
        // In a combined header row the data column shows the label alone.
        LabelOnlyInCombinedHeader = 0x40,
        // A change of sampling interval between time elements starts a new bundle.
        SplitOnIntervalChange = 0x200,
        // The column shows the reciprocal (quick calculation 4).
        QuickCalcInverse = 0x10000,
        // The column shows the natural logarithm (quick calculation 7).
        QuickCalcNaturalLog = 0x20000,
    };

    ZDataExportElement() = default;
    ZDataExportElement(const ExperimentUID& measurementID, const ExperimentUID& dataSetID, quint32 flags,
                       const QString& label = QString())
        : mMeasurementID(measurementID), mDataSetID(dataSetID), mFlags(flags), mLabel(label)
    {
    }

    bool Has(quint32 flag) const { return (mFlags & flag) != 0; }

    ExperimentUID mMeasurementID;
    ExperimentUID mDataSetID;
    quint32 mFlags = 0;
    QString mLabel;
};

// The elements of one element-driven export, in export order.
class ZDataExportElements
{
public:
    int Count() const { return mElements.size(); }
    const ZDataExportElement& At(int index) const { return mElements.at(index); }
    // Used by the tests; nothing in the core calls it.
    void Append(const ZDataExportElement& element) { mElements.append(element); }

    QList<ZDataExportElement> mElements;
};

// Rows written above the data: a label per row, a header per column and each column's value per row.
class ZDataExportContextData
{
public:
    QList<QString> mRowLabels;
    QList<QString> mColumnHeaders;
    QList<QList<QString>> mColumns;
};
