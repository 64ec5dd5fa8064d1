/*
 * Supplies the names of numbered objects and checks measurement names for duplicates. The
 * constructor fills mNameTemplates, keyed by namespace, and GetDefaultName puts an object's number
 * into the pattern of its namespace. Initialize installs one instance in the slot of
 * ZNamespaceFactory; the string table has to be ready by then, because the patterns taken from it
 * are not read again here.
 */
#include "engine/OstraNameSpaceFactory.h"

#include "Namespaces/Namespace.h"
#include "Repository/IRepository.h"
#include "support/LocaleManager.h"

using Namespaces::Namespace;

namespace {
const int kRunNameKey = 20202;
const int kUserEnteredDataNameKey = 32005;
} // namespace

OstraNameSpaceFactory::OstraNameSpaceFactory()
{
    LocaleManager* strings = LocaleManager::getInstance();
    QString runPattern = strings->getQStringForKey(kRunNameKey);
    // The string table marks the number in printf style, while QString::arg looks for %1. A table
    // text "Run %d" becomes "Run %1", which gives "Run 3" for number 3.
    runPattern.replace(QStringLiteral("%d"), QStringLiteral("%1"));

    mNameTemplates.insert(Namespace::Trial, QStringLiteral("Trial #%1"));
    mNameTemplates.insert(Namespace::Run, runPattern);
    // No place marker: every calculation gets the pattern as it stands.
    mNameTemplates.insert(Namespace::Calculation, QStringLiteral("Calc%"));
    mNameTemplates.insert(Namespace::CalcConstant, QStringLiteral("Constant%1"));
    mNameTemplates.insert(Namespace::ModelRange, QStringLiteral("ModelRange%1"));
    mNameTemplates.insert(Namespace::RunParameter, QStringLiteral("Run Parameter #%1"));
    mNameTemplates.insert(Namespace::TrialParameter, QStringLiteral("Trial Parameter #%1"));
    mNameTemplates.insert(Namespace::WorkBookPage, QStringLiteral("Page #%1"));
    mNameTemplates.insert(Namespace::UserEnteredData, strings->getQStringForKey(kUserEnteredDataNameKey));
    mNameTemplates.insert(Namespace::TextEntry, QString(""));
    mNameTemplates.insert(Namespace::HistogramSnapshot, QStringLiteral("Histogram Snapshot%1"));
    mNameTemplates.insert(Namespace::SGFrequencyExp, QStringLiteral("FreqOut%1"));
    mNameTemplates.insert(Namespace::SGPhaseExp, QStringLiteral("PhaseOut%1"));
    mNameTemplates.insert(Namespace::SGAmplitudeExp, QStringLiteral("AmpOut%1"));
    mNameTemplates.insert(Namespace::SGDCVoltageExp, QStringLiteral("DCOut%1"));
    mNameTemplates.insert(Namespace::SGSwitchExp, QStringLiteral("SwitchOut%1"));
    mNameTemplates.insert(Namespace::TrackedObject, QStringLiteral("Object #%1"));
    mNameTemplates.insert(Namespace::CalibrationRun, QStringLiteral("Calibration Run #%1"));
}

OstraNameSpaceFactory::~OstraNameSpaceFactory() = default;

void OstraNameSpaceFactory::Initialize()
{
    // A service that is already installed stays, so the first one wins and a repeated call does
    // nothing.
    if (!Namespaces::ZNamespaceFactory::sInstance)
        Namespaces::ZNamespaceFactory::sInstance = new OstraNameSpaceFactory;
}

// Read by the tests; the core never asks.
QString OstraNameSpaceFactory::GetDefaultName(Namespaces::ZNumberedObjectID id) const
{
    const auto pattern = mNameTemplates.constFind(id.GetNamespace());
    // A namespace without a pattern yields a null string, not an invented name.
    if (pattern == mNameTemplates.constEnd())
        return QString();
    // Width 0 and base 10 insert the number as plain decimal without padding: value 12 turns "Page
    // #%1" into "Page #12".
    return pattern.value().arg(id.GetValue(), 0, 10);
}

// Read by the tests; the core never asks.
QString OstraNameSpaceFactory::GetDefaultName(QString ns) const
{
    // There is no number to fill in here, so the pattern table is not consulted and the answer is
    // a fixed text.
    if (ns == Namespace::Run)
        return QStringLiteral("?No Run?");
    return QStringLiteral("Bad namespace type");
}

QString OstraNameSpaceFactory::GetNullObjectName(QString ns) const
{
    if (ns == Namespace::Run)
        return QStringLiteral("?No Run?");
    return QStringLiteral("*");
}

QString OstraNameSpaceFactory::GetCommonObjectName(QString ns) const
{
    if (ns == Namespace::Run)
        return QStringLiteral("?Monitor Run?");
    return QStringLiteral("*");
}

bool OstraNameSpaceFactory::ValidateNameIsUnique(QString& name) const
{
    ZData::IRepository* repository = ZData::Repository();
    // With no repository there is no data source whose name could collide, so the name counts as
    // unique.
    if (!repository)
        return true;
    // The repository reports whether a duplicate exists, hence the negation.
    return !repository->CheckDuplicateMeasurementName(name, ZData::NamingConventionID::LongName);
}
