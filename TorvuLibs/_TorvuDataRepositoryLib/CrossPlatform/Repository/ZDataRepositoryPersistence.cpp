/*
 * Writes the repository into a DOM section and restores it from one. Saving appends the
 * selections, the master measurements and data timer, an element for each live source that wants
 * saving, and the run parameters, then sets the current trial as an attribute. Opening drops the
 * constants the user did not define, reads the parameters before the sources and the selections
 * after them, and then fills in the constants the document lacked. Listed sensor measurements are
 * opened in place; other sources are created by type and pass through _AddDataSource. Both
 * directions work on mDataSources, and a per-pass flag keeps a source from being written twice.
 */
#include "Repository/ZDataRepository.h"

#include "Parameters/ZDataParameterManager.h"
#include "Selections/ZSelectionManager.h"
#include "Sources/ZClockTimerMeasurement.h"
#include "Sources/ZDataParameterCalculationMeasurement.h"
#include "Sources/ZDataParameterMeasurement.h"
#include "Sources/ZConfigurableMeasurement.h"
#include "Sources/ZDataTimer.h"
#include "Calculations/ZCalculationMeasurement.h"
#include "Calculations/ZImmediateCalculation.h"
#include "Sources/ZExperimentalConstant.h"
#include "Sources/ZModelRangeMeasurement.h"
#include "Sources/ZSenseAndControlMeasurement.h"
#include "Sources/ZSensorMeasurement.h"
#include "Sources/ZSnapshotMeasurement.h"
#include "Sources/ZTimeMeasurement.h"
#include "Sources/ZUserEnteredDataMeasurement.h"
#include "Sources/ZVideoAnalysisMeasurement.h"
#include "Sources/ZWavelengthMeasurement.h"
#include "Xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>
#include <QtDebug>

namespace {

using ZData::DataSourceType;

// Element and attribute names are the document format: saving and opening share them, so changing
// one makes existing documents lose that part when opened. EUID and the four name attributes are
// only read in this code.
const QString kSelectionManager = QStringLiteral("SelectionManager");
const QString kMasterTime = QStringLiteral("MasterTimeMeasurement");
const QString kMasterDateTime = QStringLiteral("MasterDateTimeMeasurement");
const QString kDataTimer = QStringLiteral("DataTimerMeasurement");
const QString kDataSource = QStringLiteral("DataSource");
const QString kRunParameters = QStringLiteral("RunParameters");
const QString kCurrentTrialID = QStringLiteral("CurrentTrialID");
const QString kSourceType = QStringLiteral("DataMeasSourceType");
const QString kMeasurementIsVirtual = QStringLiteral("MeasurementIsVirtual");
const QString kEUID = QStringLiteral("EUID");
const QString kMeasurementName = QStringLiteral("MeasurementName");
const QString kLongName = QStringLiteral("LongName");
const QString kShortName = QStringLiteral("ShortName");
const QString kSymbolName = QStringLiteral("SymbolName");

// A null source or one that is no sensor measurement gives false, because the cast then yields
// null.
bool IsVirtualSensorMeasurement(const ZDataSource* source)
{
    const auto* sensor = dynamic_cast<const ZSensorMeasurement*>(source);
    return sensor && sensor->IsVirtual();
}

// Appends to runs the run numbers of the measurement's sets that it lacks.
void CollectRunNumbers(const ZSensorMeasurement* measurement, QVector<unsigned int>& runs)
{
    // Runs stay in the order they are first met: a measurement with runs 1 and 2 followed by one
    // with 2 and 3 leaves 1, 2, 3.
    QVector<unsigned int> own;
    measurement->GetDataSetRunNumberList(own, ZData::DataSetFilter::NormalSets);
    for (unsigned int run : own)
        if (!runs.contains(run))
            runs.append(run);
}

// A child saved by the object into a new element appended to the section.
template <class Object>
void SaveChild(QDomElement& section, const QString& name, Object* object)
{
    // The element is created and appended even for a null object, so the section then holds an
    // empty child of that name.
    QDomElement child = section.ownerDocument().createElement(name);
    if (object) {
        object->Save(child);
        // SaveDataSources passes over a source with this mark. A master that is also in
        // mDataSources is therefore not written again as a DataSource element, which is why the
        // masters have to be saved first.
        object->SetSavedInThisPass(true);
    }
    section.appendChild(child);
}

// The object keeps its state when the section has no child of that name.
template <class Object>
void OpenChild(QDomElement& section, const QString& name, Object* object)
{
    QDomElement child = section.firstChildElement(name);
    if (!child.isNull() && object)
        object->Open(child);
}

} // namespace

void ZDataRepository::Save(QDomElement& section)
{
    QDomDocument document = section.ownerDocument();
    QDomElement selections = document.createElement(kSelectionManager);
    ZSelectionManager::Instance()->Save(selections);
    section.appendChild(selections);

    SaveChild(section, kMasterTime, mMasterTime);
    SaveChild(section, kMasterDateTime, mMasterDateTime);
    SaveChild(section, kDataTimer, mDataTimer);

    SaveDataSources(section);
    // The marks hold for one pass. Left set, they would make the next Save pass over the sources
    // written now.
    for (ZDataSource* source : mDataSources)
        if (!source->IsDeleted())
            source->SetSavedInThisPass(false);

    QDomElement parameters = document.createElement(kRunParameters);
    if (ZDataParameterManager* manager = ZDataParameterManager::Instance())
        manager->Save(parameters);
    section.appendChild(parameters);

    section.setAttribute(kCurrentTrialID, mCurrentTrialID.toString());
}

// Writes the sources in list order. Deleted ones, those without the save flag and those already
// written in this pass are left out.
void ZDataRepository::SaveDataSources(QDomElement& section)
{
    QDomDocument document = section.ownerDocument();
    // A copy: a source's Save must not change what this pass walks.
    const QList<ZDataSource*> sources = mDataSources;
    for (ZDataSource* source : sources) {
        if (source->IsDeleted() || !source->GetSaveFlag() || source->GetSavedInThisPass())
            continue;
        QDomElement element = document.createElement(kDataSource);
        // The type is stored as its enumerator's number and turned back into the enum on opening,
        // so renumbering the enum would change what existing documents mean.
        element.setAttribute(kSourceType, int(source->GetDataSourceType()));
        // Opening needs this before it creates anything: it decides whether a sensor measurement
        // that is not listed may be made anew.
        DomUtils::WriteBool(element, kMeasurementIsVirtual, IsVirtualSensorMeasurement(source));
        source->Save(element);
        source->SetSavedInThisPass(true);
        section.appendChild(element);
    }
}

// The order of steps matters here. Constants leave before the sources arrive, the parameters are
// open before the user-entered measurements check them, and the trial is settled last because it
// may have to come from the opened parameters.
void ZDataRepository::Open(QDomElement& section)
{
    // A constant still listed here would make _AddDataSource turn away the document's constant of
    // the same identifier, and the saved state would be lost.
    RemoveRegisteredSystemConstants();

    // A missing child still reaches the manager: a null element leaves it empty.
    QDomElement parameters = section.firstChildElement(kRunParameters);
    if (ZDataParameterManager* manager = ZDataParameterManager::Instance())
        manager->Open(parameters);

    OpenChild(section, kMasterTime, mMasterTime);
    OpenChild(section, kMasterDateTime, mMasterDateTime);
    OpenChild(section, kDataTimer, mDataTimer);

    // The associations the opened sources make are evaluated once, at the end.
    if (mMasterTime)
        mMasterTime->BeginBatchAddRemove();
    if (mMasterDateTime)
        mMasterDateTime->BeginBatchAddRemove();
    if (mMasterWavelength)
        mMasterWavelength->BeginBatchAddRemove();
    OpenDataSources(section);
    if (mMasterDateTime)
        mMasterDateTime->EndBatchAddRemove();
    if (mMasterTime)
        mMasterTime->EndBatchAddRemove();
    if (mMasterWavelength)
        mMasterWavelength->EndBatchAddRemove();

    // Without such a child the selection manager is still called, with a null element, and by now
    // the document's sources are listed.
    QDomElement selections = section.firstChildElement(kSelectionManager);
    ZSelectionManager::Instance()->Open(selections);

    // The document's own constants come first; only the types it lacks are made anew.
    AddRegisteredSystemConstants();

    // A document without the attribute gets the identifier for trial 1 from the parameter manager
    // opened above, or the null group identifier when there is no manager.
    if (section.hasAttribute(kCurrentTrialID)) {
        mCurrentTrialID = ExperimentUID(section.attribute(kCurrentTrialID));
    } else {
        ZDataParameterManager* manager = ZDataParameterManager::Instance();
        mCurrentTrialID = manager ? manager->GetTrialID(1) : ZData::NullUniqueGroupID;
    }
}

// Walks the DataSource elements in document order, so a source can rely on those before it but not
// on those after it. Run numbers are gathered on the way and used in a second pass over the list.
void ZDataRepository::OpenDataSources(QDomElement& section)
{
    // Registers a source made for the element; one whose identifier is listed already goes again.
    const auto registerSource = [this](ZDataSource* source) -> ZDataSource* {
        // _AddDataSource returns false in two cases that must be kept apart: this very object is
        // listed already, or another live source has its identifier. Only in the second is the
        // object surplus and deleted, so callers must not use their pointer after a null result.
        if (_AddDataSource(source) || mDataSources.contains(source))
            return source;
        delete source;
        return nullptr;
    };

    QVector<unsigned int> runs;
    for (QDomElement element = section.firstChildElement(kDataSource); !element.isNull();
         element = element.nextSiblingElement(kDataSource)) {
        // A missing or non-numeric attribute converts to 0. A number without a case of its own
        // ends in the default branch, and the element is passed over.
        const auto type = DataSourceType::Enum(element.attribute(kSourceType).toInt());
        switch (type) {
        case DataSourceType::ExperimentalConstant: {
            auto* constant = new ZExperimentalConstant;
            constant->Open(element);
            // Names are sought in steps: those that Open set, then those ReadSourceNamesFromFile
            // finds, and only if both fail the fallbacks below. The && keeps the second step from
            // running when a long name is there already.
            if (constant->GetLongName().isEmpty() && !constant->ReadSourceNamesFromFile()) {
                if (constant->IsUserDefinedConstant()) {
                    // The user's constant has no record to take its names from: they are the document's.
                    constant->SetLongName(element.attribute(kLongName));
                    constant->SetShortName(element.attribute(kShortName));
                    constant->SetSymbolName(element.attribute(kSymbolName));
                    constant->SetMeasurementName(element.attribute(kMeasurementName));
                } else {
                    // These names come from the registered record of the same constant type, not
                    // from the document.
                    ResetRegisteredSystemConstantNames(constant);
                }
            }
            registerSource(constant);
            break;
        }
        case DataSourceType::SensorMeasurement: {
            // The result is null when the identifier is unknown or belongs to a source of another
            // class; both cases go on to the virtual check.
            auto* listed = dynamic_cast<ZSensorMeasurement*>(FindDataSource(ExperimentUID(element.attribute(kEUID))));
            if (listed) {
                // The listed object takes the saved state itself. Creating another with the same
                // identifier would only have it turned away at registration.
                listed->Open(element);
                CollectRunNumbers(listed, runs);
                break;
            }
            bool isVirtual = false;
            DomUtils::ReadBool(element, kMeasurementIsVirtual, isVirtual);
            // Only a virtual measurement can be made from the document alone. Any other needs its
            // listed counterpart, so its element is logged and left out.
            if (!isVirtual) {
                qDebug().noquote() << QStringLiteral("Unable to find opened Repository sensor measurement ")
                        + element.attribute(kLongName) + QStringLiteral(" in the ZELKA!");
                break;
            }
            auto* measurement = new ZSensorMeasurement;
            measurement->Open(element);
            CollectRunNumbers(measurement, runs);
            // The real measurement must be listed by now, so in the document it has to come before
            // the virtual one unless it was listed before opening began.
            auto* real = dynamic_cast<ZSensorMeasurement*>(FindDataSource(measurement->GetRealSensorMeasurementID()));
            if (!real) {
                qDebug().noquote() << QStringLiteral(
                                          "Unable to find real measurement in Repository sensor measurements list: ")
                        + measurement->GetLongName();
                delete measurement;
                break;
            }
            // Connecting comes before registration, so handlers of DataSourceAdded meet a
            // measurement that already has its real one.
            measurement->ConnectToMeasurement(real->GetMeasurement());
            registerSource(measurement);
            break;
        }
        case DataSourceType::UserEnteredDataMeasurement:
        case DataSourceType::SenseAndControlMeasurement: {
            // Both kinds are handled through the user-entered base class, so the steps below and
            // the final pass over the list serve them alike.
            ZUserEnteredDataMeasurement* measurement = type == DataSourceType::UserEnteredDataMeasurement
                ? new ZUserEnteredDataMeasurement
                : new ZSenseAndControlMeasurement;
            measurement->Open(element);
            // The result has to be tested: a measurement that was turned away is deleted by now.
            if (registerSource(measurement))
                measurement->CheckRunParameters();
            break;
        }
        case DataSourceType::ClockTimerMeasurement: {
            auto* timer = new ZClockTimerMeasurement;
            timer->Open(element);
            registerSource(timer);
            break;
        }
        case DataSourceType::RunParameterMeasurement:
        case DataSourceType::TrialParameterMeasurement: {
            // One class serves both run and trial parameters, and so does the calculation class
            // further down; the element tells Open which one it is.
            auto* measurement = new ZDataParameterMeasurement;
            measurement->Open(element);
            registerSource(measurement);
            break;
        }
        case DataSourceType::ConfigurableMeasurement: {
            auto* configurable = new ZConfigurableMeasurement;
            configurable->Open(element);
            registerSource(configurable);
            break;
        }
        case DataSourceType::VideoAnalysisMeasurement: {
            auto* analysis = new ZVideoAnalysisMeasurement;
            analysis->Open(element);
            registerSource(analysis);
            break;
        }
        case DataSourceType::SnapshotMeasurement: {
            auto* snapshots = new ZSnapshotMeasurement;
            snapshots->Open(element);
            registerSource(snapshots);
            break;
        }
        case DataSourceType::ImmediateCalculation: {
            // The calculator binds the expression again once its own section is open.
            auto* calculation = new ZImmediateCalculation(ZData::NullDataSourceID);
            // The object starts with the null identifier, which matches nothing in FindDataSource.
            // Registering it before Open would thus slip past the check for duplicates.
            calculation->Open(element);
            registerSource(calculation);
            break;
        }
        case DataSourceType::CalculationMeasurement: {
            // The calculator binds the expression again once its own section is open.
            auto* calculation = new ZCalculationMeasurement(ZData::NullDataSourceID);
            calculation->Open(element);
            registerSource(calculation);
            break;
        }
        case DataSourceType::RunParameterCalculation:
        case DataSourceType::TrialParameterCalculation: {
            auto* calculation = new ZDataParameterCalculationMeasurement;
            calculation->Open(element);
            registerSource(calculation);
            break;
        }
        case DataSourceType::ModelRangeMeasurement: {
            auto* range = new ZModelRangeMeasurement(ZData::NullDataSourceID);
            range->Open(element);
            registerSource(range);
            break;
        }
        case DataSourceType::VideoDataSource:
        case DataSourceType::VideoSnapshotDataSource:
            OpenVideoDataSource(element, type);
            break;
        default:
            // Axes and the data timer are the repository's own; other kinds are not restored here.
            break;
        }
    }

    // User-entered columns line their sets up with the runs the sensor measurements brought.
    const QList<ZDataSource*> sources = mDataSources;
    // This waits until the loop is done because runs is complete only then: a user-entered column
    // may stand before a sensor measurement in the document. If the sensors brought runs 1 to 3,
    // each column that tracks runs is given all three.
    for (ZDataSource* source : sources) {
        const DataSourceType::Enum type = source->GetDataSourceType();
        if (type != DataSourceType::UserEnteredDataMeasurement && type != DataSourceType::SenseAndControlMeasurement)
            continue;
        auto* measurement = dynamic_cast<ZUserEnteredDataMeasurement*>(source);
        // Columns that do not track runs keep their sets as they were opened.
        if (measurement && measurement->DataSetsTrackRuns())
            measurement->ResolvePrecreatedDataSets(runs);
    }
}

// Destroys the constants the user did not define, including those merely marked deleted, since the
// loop does not look at that mark.
void ZDataRepository::RemoveRegisteredSystemConstants()
{
    // Identifiers are collected first because removal shortens mDataSources, which must not happen
    // while it is being walked. A live and a deleted constant with one identifier put it in twice:
    // the first call takes the live one, the second the deleted one.
    QList<ExperimentUID> ids;
    for (const ZDataSource* source : mDataSources) {
        if (source->GetDataSourceType() != DataSourceType::ExperimentalConstant)
            continue;
        const auto* constant = dynamic_cast<const ZExperimentalConstant*>(source);
        if (constant && !constant->IsUserDefinedConstant())
            ids.append(constant->GetID());
    }
    // RemoveDataSource would refuse a constant that is not user-defined; this call makes no such
    // check and leaves related sources alone.
    for (const ExperimentUID& id : ids)
        RemoveDataSourceFromList(id, false);
}

// Copies the names from the first record with the constant's type. The record's one name serves as
// both measurement name and long name, the short name is not touched, and without a matching
// record the constant stays as it is.
void ZDataRepository::ResetRegisteredSystemConstantNames(ZExperimentalConstant* constant)
{
    if (!constant)
        return;
    for (const RegisteredSystemConstant& record : mRegisteredSystemConstants) {
        if (record.mType != constant->GetConstantType())
            continue;
        constant->SetMeasurementName(record.mName);
        constant->SetLongName(record.mName);
        constant->SetSymbolName(record.mSymbolName);
        return;
    }
}
