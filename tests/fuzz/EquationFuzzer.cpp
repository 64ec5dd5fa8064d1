// Feeds one datasheet equation text through parsing, building the operation
// tree, binding its brackets and one evaluation.
//
// Input: the equation text (UTF-8).
#include "Equations/TorvuMacroCalc.h"
#include "Equations/TorvuMacroOpInput.h"
#include "Equations/TorvuMacroOperation.h"
#include "FuzzXml.h"
#include "Macros/TorvuMeasurementMacro.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (OstranaFuzz::QuietMessages(), true);
    (void)quiet;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));

    TorvuMacroCalc calc;
    if (!calc.BuildCalculation(text))
        return 0;
    // Every bracket reads a measurement with a new value of its own.
    std::map<int, std::unique_ptr<TorvuMeasurementMacro>> macros;
    for (TorvuMacroOpInput* input : calc.GetInputs()) {
        auto& macro = macros[input->mMeasurementID];
        if (!macro) {
            macro = std::make_unique<TorvuMeasurementMacro>();
            macro->mNewValue = true;
            macro->mPoint = ZPointEx<double>(0.1, input->mMeasurementID * 1.5 - 2.0);
        }
        input->Bind(macro.get());
    }
    TorvuMacroOperation::sCurSamplePeriod = 0.1;
    calc.Reset();
    calc.SetComplementarySensorSampleInterval(1.0);
    ZPointEx<double> point(0.1, 0.0);
    calc.DoCalc(point);
    calc.HasRegularTimeInterval();
    calc.IsFirstValueOnInterval();
    return 0;
}
