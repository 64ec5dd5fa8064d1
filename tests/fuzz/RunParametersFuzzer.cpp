// Opens arbitrary text as the "RunParameters" section of an experiment
// document: the run and trial tables with their Base64 user values. Every
// value read is asked for; a section the manager wrote must reopen as itself.
#include "FuzzXml.h"
#include "Parameters/ZDataParameterManager.h"

#include <QDomDocument>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using DataGroup = ZData::DataParameter::DataGroup;

namespace {

QDomDocument SaveSection(ZDataParameterManager* manager)
{
    QDomDocument document;
    QDomElement section = document.createElement(QStringLiteral("RunParameters"));
    document.appendChild(section);
    manager->Save(section);
    return document;
}

void ReadEveryValue(ZDataParameterManager* manager)
{
    QList<ExperimentUID> parameters;
    manager->GetDataParameterList(DataGroup::None, parameters);
    const QVector<unsigned int> runs = manager->GetListOfRunParameterIDs();
    const QVector<unsigned int> trials = manager->GetListOfTrialNumbers();
    for (const ExperimentUID& id : parameters) {
        QString name;
        manager->GetDataParameterName(id, name);
        unsigned int badNumber = 0;
        manager->DetermineIfDataParameterIsNumeric(id, badNumber);
        manager->DetermineMaximumPrecisionOfDataParameter(id);
        QVariant value;
        for (unsigned int run : runs)
            manager->GetRunParameterValue(value, run, id);
        for (unsigned int trial : trials) {
            manager->GetTrialParameterValue(value, trial, id);
            manager->RetrieveDataParameterValue(id, manager->GetTrialID(trial), value);
        }
    }
    for (unsigned int run : runs)
        manager->GetCorrespondingTrialNumberForRunNumber(run);
    for (unsigned int trial : trials)
        manager->GetCorrespondingRunNumbersForTrialNumber(trial);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), int(size))))
        return 0;
    static ZDataParameterManager* manager = [] {
        OstranaFuzz::QuietMessages();
        ZDataParameterManager::Initialize();
        return ZDataParameterManager::Instance();
    }();

    // Two definitions of one id are settled on the first reading.
    OstranaFuzz::CheckReopensAsItself(document, [&](QDomElement& section) {
        manager->Reset();
        manager->Open(section);
        ReadEveryValue(manager);
        return SaveSection(manager);
    });
    return 0;
}
