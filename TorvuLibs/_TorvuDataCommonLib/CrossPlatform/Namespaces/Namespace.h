#pragma once

#include <QString>

namespace Namespaces {

// Names of the numbering namespaces; the texts are what experiment files store.
struct Namespace
{
    static const QString None;
    static const QString Run;
    static const QString Trial;
    static const QString RunParameter;
    static const QString TrialParameter;
    static const QString CalibrationRun;
    static const QString Calculation;
    static const QString CalcConstant;
    static const QString ModelRange;
    static const QString WorkBookPage;
    static const QString UserEnteredData;
    static const QString TextEntry;
    static const QString FFTSnapshot;
    static const QString ScopeSnapshot;
    static const QString HistogramSnapshot;
    static const QString SGFrequencyExp;
    static const QString SGPhaseExp;
    static const QString SGAmplitudeExp;
    static const QString SGDCVoltageExp;
    static const QString SGSwitchExp;
    static const QString TrackedObject;
};

// Element and attribute names of the "NameFactory" section.
struct XTag
{
    static const QString Namespace;
    static const QString NameID;
    static const QString NameAttribute;
    static const QString ValueAttribute;
};

} // namespace Namespaces
