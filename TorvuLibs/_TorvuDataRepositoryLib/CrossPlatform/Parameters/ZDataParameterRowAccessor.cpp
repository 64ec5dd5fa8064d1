/*
 * Looks up one cell of the wrapped row; 5 means there is no row, 6 that the row lacks the
 * parameter.
 */
#include "Parameters/ZDataParameterRowAccessor.h"

ZDataParameterRowAccessor::~ZDataParameterRowAccessor()
{
    if (mDeleteRowOnDestroy)
        delete mRow;
}

int ZDataParameterRowAccessor::GetDataParameterRowValue(ExperimentUID parameter, QVariant& out) const
{
    if (!mRow)
        return 5;
    const auto cell = mRow->constFind(parameter);
    if (cell == mRow->constEnd())
        return 6;
    out = cell.value();
    return 0;
}
