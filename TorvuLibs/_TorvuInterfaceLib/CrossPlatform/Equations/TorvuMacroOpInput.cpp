/*
 * Hands an equation the latest point of a bound measurement macro, answering true only when that
 * macro reports a new value.
 */
#include "Equations/TorvuMacroOpInput.h"

#include "Macros/TorvuMeasurementMacro.h"

void TorvuMacroOpInput::Bind(TorvuMeasurementMacro* macro)
{
    mMacro = macro;
    mPassesTime = !macro || macro->GetKind() != TorvuMeasurementMacro::Kind::Constant;
}

bool TorvuMacroOpInput::DoCalc()
{
    if (!mMacro)
        return false;
    mTime = mMacro->mPoint.x;
    mValue = mMacro->mPoint.y;
    return mMacro->mNewValue;
}
