/*
 * Defines the texts that key the number registry and the XML names under which ZNumberedObjectID
 * saves and reloads it. Changing a text breaks the match with sections already saved.
 */
#include "Namespaces/Namespace.h"

namespace Namespaces {

// Must equal the literal in ZNumberedObjectID's constructors, or ids built without a namespace
// would no longer compare as belonging to this one.
const QString Namespace::None = QStringLiteral("None");
const QString Namespace::Run = QStringLiteral("Run");
const QString Namespace::Trial = QStringLiteral("Trial");
const QString Namespace::RunParameter = QStringLiteral("RunParameter");
const QString Namespace::TrialParameter = QStringLiteral("TrialParameter");
const QString Namespace::CalibrationRun = QStringLiteral("CalibrationRun");
const QString Namespace::Calculation = QStringLiteral("Calculation");
const QString Namespace::CalcConstant = QStringLiteral("CalcConstant");
const QString Namespace::ModelRange = QStringLiteral("ModelRange");
// The text differs from the identifier in case; some SG names below are shortened too, so use the
// constants rather than retyping them.
const QString Namespace::WorkBookPage = QStringLiteral("WorkbookPage");
const QString Namespace::UserEnteredData = QStringLiteral("UserEnteredData");
const QString Namespace::TextEntry = QStringLiteral("TextEntry");
const QString Namespace::FFTSnapshot = QStringLiteral("FFTSnapshot");
const QString Namespace::ScopeSnapshot = QStringLiteral("ScopeSnapshot");
const QString Namespace::HistogramSnapshot = QStringLiteral("HistogramSnapshot");
const QString Namespace::SGFrequencyExp = QStringLiteral("SGFreqExp");
const QString Namespace::SGPhaseExp = QStringLiteral("SGPhaseExp");
const QString Namespace::SGAmplitudeExp = QStringLiteral("SGAmplExp");
const QString Namespace::SGDCVoltageExp = QStringLiteral("SGDCVExp");
const QString Namespace::SGSwitchExp = QStringLiteral("SGSwitchExp");
const QString Namespace::TrackedObject = QStringLiteral("TrackedObject");

// A Namespace element carries NameAttribute and holds NameID children, each with its number in
// ValueAttribute.
const QString XTag::Namespace = QStringLiteral("namespace");
const QString XTag::NameID = QStringLiteral("nameID");
const QString XTag::NameAttribute = QStringLiteral("name");
const QString XTag::ValueAttribute = QStringLiteral("value");

} // namespace Namespaces
