#pragma once

#include "Converters/IExperimentFileImport.h"

#include <QDomDocument>
#include <QStringList>

#include <stdexcept>

namespace OstranaTest {

// An importer that marks each section it is given with an element of the
// section's name, records the order of the calls, throws from the section
// named in mThrowIn, and counts its destructions in the counter it is given.
class ScriptedExperimentImport : public IExperimentFileImport
{
public:
    explicit ScriptedExperimentImport(int* destructions = nullptr) : mDestructions(destructions) {}
    ~ScriptedExperimentImport() override
    {
        if (mDestructions)
            ++*mDestructions;
    }

    void ImportHeader(QDomElement& e) override { Mark("Header", e); }
    void ImportNameFactory(QDomElement& e) override { Mark("NameFactory", e); }
    void ImportHardware(QDomElement& e) override { Mark("Hardware", e); }
    void ImportDataRepository(QDomElement& e) override { Mark("DataRepository", e); }
    void ImportDataCalculations(QDomElement& e) override { Mark("CalculationManager", e); }
    void ImportExperimentControl(QDomElement& e) override { Mark("ExperimentControl", e); }
    void ImportWorkspace(QDomElement& e) override { Mark("Workbook", e); }

    QString mThrowIn;
    QStringList mCalls;

private:
    void Mark(const char* section, QDomElement& element)
    {
        mCalls << QString::fromLatin1(section);
        if (mThrowIn == QLatin1String(section))
            throw std::runtime_error(section);
        element.appendChild(element.ownerDocument().createElement(QStringLiteral("Marker") + section));
    }

    int* mDestructions;
};

} // namespace OstranaTest
