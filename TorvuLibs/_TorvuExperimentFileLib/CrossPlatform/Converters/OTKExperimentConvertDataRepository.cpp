/*
 * Turns the measurement compartments of the older file into DataMeasurement objects and writes
 * them, followed by the run table, to the data repository element. The state that ties it together
 * is the mMeasurementTable entry under mCurrentMeasurementIndex: the Read methods fill it while
 * descending through child compartments, and ImportDataRepository then builds the measurement from
 * it. Calculations met on the way go to the parser, so ImportDataCalculations has to run
 * afterwards to write them. Sensor lookups use the maps and list that ImportHardware fills, so the
 * hardware has to be imported first.
 */
#include "Converters/OTKExperimentConvert.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZSensorID.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "ImportModel/ExperimentControl.h"
#include "ImportModel/TimeBases.h"
#include "Language/ZCalcParser.h"
#include "RecordFile/ZString.h"
#include "Resources/ZHWResourceInfo.h"

using ImportHelper::DataMeasurement;

namespace {

// Serves twice: as the marker that a custom unit text was read, and as the unit type the entry
// then receives.
constexpr int kCustomUnit = 0x8000;

} // namespace

void OTKExperimentConvert::InitializeMeasurementCompartmentInfo(tagMeasurementCompartmentInfo& info)
{
    info = tagMeasurementCompartmentInfo();
}

void OTKExperimentConvert::ImportDataRepository(QDomElement& dataRepository)
{
    OSTRAExperimentCompartment root(mRootCompartment);
    // The wrapper is a local around the shared root compartment. Giving up ownership keeps its
    // destructor from destroying a root that other import steps still wrap.
    root.SetCompartmentOwnership(false);

    ImportHelper::SelectionManager::WriteToDOM(dataRepository);
    ImportHelper::MasterTime::WriteToDOM(dataRepository, nullptr);
    ImportHelper::DataTimer::WriteToDOM(dataRepository);

    const ExperimentUID masterTime = ImportHelper::MasterTime::sMasterTimeUniqueID;
    auto* time = new DataMeasurement();
    time->mName = mTimeName;
    time->mEUID = masterTime;
    auto* index = new DataMeasurement();
    index->mName = mIndexName;
    // Time and index take positions 0 and 1 in both the list and the table, which is why
    // measurements from the file start at 2.
    mMeasurementList.append(time);
    mMeasurementList.append(index);

    tagMeasurementCompartmentInfo timeEntry;
    InitializeMeasurementCompartmentInfo(timeEntry);
    timeEntry.mName = mTimeName;
    timeEntry.mUnitType = 256;
    timeEntry.mUserUnitMarker = 256;
    tagMeasurementCompartmentInfo indexEntry;
    InitializeMeasurementCompartmentInfo(indexEntry);
    indexEntry.mName = mIndexName;
    indexEntry.mUnitType = 0;
    mMeasurementTable.insert(0, timeEntry);
    mMeasurementTable.insert(1, indexEntry);
    mIdentifierMap.insert(0, masterTime);
    mIdentifierMap.insert(1, masterTime);

    mCurrentMeasurementIndex = 2;

    KERNELExperimentDataCompartment data(nullptr);
    unsigned short count = 0;
    // GetChild and GetRecord return 0 on success here. Without the data compartment, its count
    // record or a count above zero, the loop is skipped and only the fixed parts and the run table
    // are written.
    if (root.GetChild(3, data, 1) == 0 && data.GetCompartment()->GetRecord(2, &count) == 0 && count != 0) {
        for (int k = 1; k <= count; ++k) {
            tagMeasurementCompartmentInfo entry;
            InitializeMeasurementCompartmentInfo(entry);
            // The entry must exist before reading starts, since the Read methods find it by index.
            // It is added even when the compartment does not open, so table indexes follow the
            // file: if the first one fails, the second still gets index 3. The measurement list
            // has no such gaps, so its positions can differ from table indexes.
            mMeasurementTable.insert(mCurrentMeasurementIndex, entry);

            KERNELMeasurementCompartment measurement(nullptr);
            if (data.GetChild(4, measurement, k) == 0) {
                ReadKernelMeasurementCompartment(measurement);
                // Looked up only after reading, when name, type, unit and id have their final
                // values.
                const tagMeasurementCompartmentInfo& e = mMeasurementTable[mCurrentMeasurementIndex];
                DataMeasurement* made = CreateMeasurement(
                    ZData::DataSourceType::Enum(e.mDataSourceType), e.mName,
                    ZData::GenericMeasurementType::Enum(e.mGenericMeasurementType),
                    ZData::UnitType::Enum(e.mUnitType), e.mTextData, mIdentifierMap.value(mCurrentMeasurementIndex));
                if (e.mDataSourceType != 1000)
                    made->mCustomUnitString = e.mCustomUnitText;
                mMeasurementList.append(made);
                for (DataMeasurement::DataSet* set : qAsConst(mPendingDataSets))
                    made->AddDataSet(set);
                // The measurement now owns these sets. Emptying the list keeps the qDeleteAll
                // below from deleting them.
                mPendingDataSets.clear();
            }
            // A pending set of a measurement that did not open has no owner.
            qDeleteAll(mPendingDataSets);
            mPendingDataSets.clear();
            ++mCurrentMeasurementIndex;
        }
    }

    // Starts at 2 to leave out the time and index measurements, which are in the list but are not
    // written by this loop.
    for (int i = 2; i < mMeasurementList.size(); ++i)
        mMeasurementList.at(i)->WriteToDOM(dataRepository);
    mRunTable.WriteToDOM(dataRepository);
}

// The order matters. The variable text and scope decide the source type, the data part fills in
// the name and units, and only then can an id be chosen. The calculation comes last because it may
// replace that id.
void OTKExperimentConvert::ReadKernelMeasurementCompartment(KERNELMeasurementCompartment& compartment)
{
    tagMeasurementCompartmentInfo& e = mMeasurementTable[mCurrentMeasurementIndex];
    Compartment* c = compartment.GetCompartment();

    ZString variable;
    const bool hasVariable = c->GetRecord(0, variable) == 0;
    if (hasVariable) {
        const QString text = variable.mString;
        const int hash = text.indexOf(QLatin1Char('#'));
        bool ok = false;
        // The number is what follows the first '#', or the whole text if there is none: "A#12"
        // gives 12 and "7" gives 7. Text that is not a number gives 0.
        const uint number = (hash >= 0 ? text.mid(hash + 1) : text).toUInt(&ok);
        e.mMeasurementNumber = ok ? int(number) : 0;
        e.mUserDefined = text.contains(QStringLiteral("DMVAR"));
    }

    int scope = 0;
    if (c->GetRecord(1, &scope) == 0) {
        // The scope is tried first as the compartment id of a sensor or timer. Only when no
        // hardware has that id do 3 and 2 select the types that CreateMeasurement turns into
        // user-entered and calculated measurements, so a sensor whose id is 3 takes precedence.
        const auto found = mCompartmentIdMap.constFind(scope);
        if (found != mCompartmentIdMap.constEnd()) {
            e.mSensorIndex = found.value();
        } else {
            e.mSensorIndex = -1;
            if (scope == 3)
                e.mDataSourceType = 1001;
            else if (scope == 2)
                e.mDataSourceType = 1007;
        }
        e.mScope = scope;
        e.mVariableName = hasVariable ? variable.mString : QString();
    }

    KERNELDataMeasurementDataCompartment dataPart(nullptr);
    if (compartment.GetChild(4, dataPart, 1) == 0)
        ReadKernelDataMeasurementDataCompartment(dataPart);

    // The data part may have moved entries of the table; take the entry again.
    tagMeasurementCompartmentInfo& entry = mMeasurementTable[mCurrentMeasurementIndex];
    ExperimentUID id;
    // mSensorIndex is a position in mSensorList, in the order ImportHardware filled it. A
    // measurement without a valid position gets a fresh id instead.
    if (entry.mDataSourceType == 1000 && entry.mSensorIndex >= 0 && entry.mSensorIndex < mSensorList.size()) {
        const ImportHelper::Interface::Sensor& sensor = mSensorList.at(entry.mSensorIndex);
        int key = entry.mMeasurementNumber;
        // For these two timers the measurement ids are stored one key higher, so number 4 is
        // looked up under 5. A key the sensor lacks yields a default-constructed id.
        if (sensor.mSensorId == ZData::SensorID::Timer(2) || sensor.mSensorId == ZData::SensorID::Timer(3))
            key += 1;
        id = sensor.mMeasurementUniqueIDs.value(key, ExperimentUID());
    } else {
        id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    }
    // Registering the name lets expressions converted later refer to this measurement. An entry
    // still unnamed is skipped here and can be registered once its calculation has supplied a
    // name.
    if (!entry.mName.isEmpty())
        mParser->AddDataMeasurement(entry.mName, id);
    mIdentifierMap.insert(mCurrentMeasurementIndex, id);

    KERNELCalculationDataCompartment calculation(nullptr);
    if (compartment.GetChild(3, calculation, 1) == 0)
        ReadKernelCalculationDataCompartment(calculation);
}

void OTKExperimentConvert::ReadKernelGeneralDataCompartment(KERNELGeneralDataCompartment& compartment)
{
    Compartment* c = compartment.GetCompartment();
    {
        // The block ends this reference before the data lists are read, because that can move
        // table entries. The entry is looked up again further down.
        tagMeasurementCompartmentInfo& e = mMeasurementTable[mCurrentMeasurementIndex];
        bool text = false;
        if (c->GetRecord(14, &text) == 0)
            e.mTextData = text;
        unsigned short standard = 0;
        if (c->GetRecord(12, &standard) == 0) {
            e.mStandardMeasurementId = standard;
            // Without a helper the generic type becomes 0.
            e.mGenericMeasurementType = mConversionHelper ? mConversionHelper->MeridelMeasTypeFromOstraMeasID(standard) : 0;
        }
        ZString name;
        if (c->GetRecord(0, name) == 0)
            e.mName = name.mString;
        ZString unused;
        c->GetRecord(1, unused);
        int properties = 0;
        if (c->GetRecord(5, &properties) == 0) {
            KERNELMeasurementVariableProperties variable(nullptr);
            // mUserDefined was set from the variable text in ReadKernelMeasurementCompartment, so
            // that record has to be read before this point.
            if (compartment.GetChild(6, variable, 2) == 0 && e.mUserDefined)
                ReadKernelMeasurementVariablePropertiesCompartment(variable);
        }
    }
    unsigned int runs = 0;
    if (c->GetRecord(7, &runs) == 0) {
        // Occurrences are consecutive: none lies past the stored count.
        const unsigned int stored = unsigned(qMax(c->GetOccurrenceCount(8), 0));
        // With a count of 5 but only 3 stored lists, 3 are read.
        const unsigned int last = qMin(runs, stored);
        for (unsigned int j = 1; j <= last; ++j) {
            KERNELDataListGeneralDataCompartment description(nullptr);
            if (compartment.GetChild(8, description, int(j)) == 0) {
                // Occurrences count from 1, run indexes from 0, so occurrence 1 describes run 0.
                ReadKernelDataListGeneralDataCompartment(description, int(j - 1));
                mRunDescriptionCount = int(j);
            }
        }
    }

    tagMeasurementCompartmentInfo& e = mMeasurementTable[mCurrentMeasurementIndex];
    // A known sensor decides the unit. The custom unit is considered only when no sensor matches,
    // even if the lookup for the sensor finds nothing.
    const auto info = mSensorInfos.constFind(e.mSensorIndex);
    if (info != mSensorInfos.constEnd()) {
        ZData::UnitType::Enum unit = ZData::UnitType::Unitless;
        if (ZHWResourceInfo::Instance()->GetUnitTypeForSensorAndMeasurementID(info->mSensorId, e.mMeasurementNumber,
                                                                             unit))
            e.mUnitType = unit;
    } else if (e.mUserDefined && e.mUserUnitMarker == kCustomUnit) {
        e.mUnitType = kCustomUnit;
    }

    // Read last because the list only supplies a unit type that is still -1 after the sensor and
    // custom unit steps.
    ZDataUnitPropertiesListCompartment units(nullptr);
    if (compartment.GetChild(11, units, 1) == 0) {
        rapidjson::Value unused;
        ReadZDataUnitPropertiesListCompartment(units, unused);
    }
}

void OTKExperimentConvert::ReadKernelMeasurementVariablePropertiesCompartment(
    KERNELMeasurementVariableProperties& compartment)
{
    tagMeasurementCompartmentInfo& e = mMeasurementTable[mCurrentMeasurementIndex];
    Compartment* c = compartment.GetCompartment();
    ZString unused;
    c->GetRecord(0, unused);
    ZString unit;
    if (c->GetRecord(1, unit) == 0) {
        e.mCustomUnitText = unit.mString;
        e.mUserUnitMarker = kCustomUnit;
    } else {
        // Without a unit record the marker must not stay at kCustomUnit, or the caller would give
        // the entry a custom unit with no text.
        e.mCustomUnitText.clear();
        e.mUserUnitMarker = -1;
    }
}

void OTKExperimentConvert::ReadZDataUnitPropertiesListCompartment(ZDataUnitPropertiesListCompartment& compartment,
                                                                  rapidjson::Value& unused)
{
    int n = 0;
    if (compartment.GetCompartment()->GetRecord(0, &n) != 0 || n < 0)
        return;
    // Count plus one elements, as the list stores them; stop early when none are left.
    const int available = compartment.GetCompartment()->GetOccurrenceCount(1);
    // A stored 0 means one element and a stored 2 means three; if only two are present, two are
    // read.
    const int last = qMin(n + 1, qMax(available, 0));
    for (int i = 1; i <= last; ++i) {
        ZDataUnitPropertiesCompartment unit(nullptr);
        if (compartment.GetChild(1, unit, i) == 0)
            ReadZDataUnitPropertiesCompartment(unit, unused);
    }
}

void OTKExperimentConvert::ReadZDataUnitPropertiesCompartment(ZDataUnitPropertiesCompartment& compartment,
                                                              rapidjson::Value&)
{
    tagMeasurementCompartmentInfo& e = mMeasurementTable[mCurrentMeasurementIndex];
    int unitId = 0;
    // The first element that converts to something other than -1 wins, as later ones then find the
    // type already set. Without a helper the type stays as it is.
    if (compartment.GetCompartment()->GetRecord(0, &unitId) == 0 && e.mUnitType == -1 && mConversionHelper)
        e.mUnitType = mConversionHelper->MeridelUnitTypeFromOstraUnitID(unitId);
}

void OTKExperimentConvert::ReadKernelCalculationDataCompartment(KERNELCalculationDataCompartment& compartment)
{
    // Taken before the general compartment is read, because that may fill in the name. The
    // difference decides at the end whether the measurement still has to be registered.
    const bool nameWasEmpty = mMeasurementTable[mCurrentMeasurementIndex].mName.isEmpty();
    Compartment* c = compartment.GetCompartment();

    KERNELGeneralDataCompartment general(nullptr);
    if (compartment.GetChild(2, general, 1) == 0)
        ReadKernelGeneralDataCompartment(general);

    ZString calculationName;
    const QString name = c->GetRecord(0, calculationName) == 0 ? calculationName.mString : QString();

    ZCompartment expression(nullptr);
    if (compartment.GetChild(1, expression, 1) != 0)
        return;
    Compartment* x = expression.GetCompartment();
    int unused = 0;
    x->GetRecord(1016, &unused);
    ZString infix;
    // Without an infix text there is nothing to convert, and the entry keeps the id it was given
    // earlier.
    if (x->GetRecord(1, infix) != 0)
        return;
    // The parser gets an assignment: name "v" and infix "a*2" become "v=a*2".
    const QString statement = name + QLatin1Char('=') + infix.mString;
    // A missing angle or alignment record counts as 0, which ConvertExpressionString takes as
    // neither degrees (1) nor timer mode (2).
    int angle = 0;
    if (x->GetRecord(1015, &angle) != 0)
        angle = 0;
    int alignment = 0;
    if (x->GetRecord(1017, &alignment) != 0)
        alignment = 0;
    // The expression is given an id of its own. Without one the calculator
    // would make its data source in the running engine's repository, whose
    // calculations would then keep pointers into this converter's symbols.
    ExperimentUID id;
    ConvertExpressionString(statement, angle, alignment,
                            ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), id);
    // An entry that had no name was not registered with the parser earlier. It is registered now
    // under the id the expression reported, and the map is updated to match because
    // ImportDataRepository takes the measurement's id from there.
    if (nameWasEmpty) {
        mParser->AddDataMeasurement(mMeasurementTable[mCurrentMeasurementIndex].mName, id);
        mIdentifierMap.insert(mCurrentMeasurementIndex, id);
    }
}

void OTKExperimentConvert::ImportDataCalculations(QDomElement& calculationManager)
{
    WriteCalculationContainer(calculationManager);
}
