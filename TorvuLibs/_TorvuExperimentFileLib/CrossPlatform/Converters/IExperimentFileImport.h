#pragma once

#include <QDomElement>
#include <QString>

// What the workbook manager calls, section by section, to convert an older
// experiment file into the sections of a new experiment document.
class IExperimentFileImport
{
public:
    virtual ~IExperimentFileImport() = default;

    virtual void ImportHeader(QDomElement& header) = 0;
    // Kept for the interface's layout; nothing calls it.
    virtual int Reserved1() { return 0; }
    virtual void ImportNameFactory(QDomElement& nameFactory) = 0;
    virtual void ImportHardware(QDomElement& hardware) = 0;
    virtual void ImportDataRepository(QDomElement& dataRepository) = 0;
    // Kept for the interface's layout; nothing calls it.
    virtual int Reserved2() { return 0; }
    virtual void ImportDataCalculations(QDomElement& calculationManager) = 0;
    virtual void ImportExperimentControl(QDomElement& experimentControl) = 0;
    virtual void ImportWorkspace(QDomElement& workbook) = 0;
    // Kept for the interface's layout; nothing calls them.
    virtual void Reserved3() {}
    virtual int Reserved4() { return 0; }
    virtual QString Reserved5() { return QString(); }
};
