#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QDomElement>

class ZNumberFormatter;

namespace ImportHelper {

// The repository's master time measurement, with fixed settings.
class MasterTime
{
public:
    // The formatter may be null.
    static void WriteToDOM(QDomElement& parent, ZNumberFormatter* formatter);

    // Made on the first write and kept for the program's run, so converted
    // sources refer to it; the zipped-format converter renews it. A plain
    // static: conversions run one at a time on the workbook handler's thread.
    static ExperimentUID sMasterTimeUniqueID;
};

// The repository's data timer measurement, with fixed settings.
class DataTimer
{
public:
    static void WriteToDOM(QDomElement& parent);

    // Made on the first write and kept for the program's run; a plain static
    // like the master time's.
    static ExperimentUID sDataTimerUniqueID;
};

} // namespace ImportHelper
