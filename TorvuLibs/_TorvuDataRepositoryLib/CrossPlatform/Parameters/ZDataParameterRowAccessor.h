/*
 * Gives read access to a single table row by parameter ID; the row must stay alive as long as the
 * accessor reads it.
 */
#pragma once

#include "Parameters/IDataParameterRowAccessor.h"

#include <QMap>

class ZDataParameterRowAccessor final : public ZData::IDataParameterRowAccessor
{
public:
    explicit ZDataParameterRowAccessor(QMap<ExperimentUID, QVariant>* row) : mRow(row) {}
    ~ZDataParameterRowAccessor();
    // Copies are ruled out because two accessors set to delete the row would free it twice.
    ZDataParameterRowAccessor(const ZDataParameterRowAccessor&) = delete;
    ZDataParameterRowAccessor& operator=(const ZDataParameterRowAccessor&) = delete;

    int GetDataParameterRowValue(ExperimentUID parameter, QVariant& out) const override;

    // When set, destroying the accessor frees the row.
    void SetDeleteRowOnDestroy(bool deleteRow) { mDeleteRowOnDestroy = deleteRow; }

private:
    QMap<ExperimentUID, QVariant>* mRow;
    bool mDeleteRowOnDestroy = false;
};
