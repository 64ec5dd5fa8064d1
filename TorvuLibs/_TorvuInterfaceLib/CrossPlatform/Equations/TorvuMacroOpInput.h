#pragma once

#include "Equations/TorvuMacroOperation.h"

class TorvuMeasurementMacro;

// A bracketed measurement reference: the point the referenced measurement's
// macro computed last.
class TorvuMacroOpInput : public TorvuMacroOperation
{
public:
    explicit TorvuMacroOpInput(int measurementId) : mMeasurementID(measurementId) {}

    // Binds the node; a constant passes no time.
    void Bind(TorvuMeasurementMacro* macro);
    bool DoCalc() override;

    int mMeasurementID;
    TorvuMeasurementMacro* mMacro = nullptr;
};
