// "calculationInformation" of a calculated measurement: its name, infix
// expression and variables, each variable resolved to the list position and
// default unit of the measurement it reads.
#include "import/OTKImport.h"

#include "import/OTKPublishing.h"

#include "Formatting/ZNumberFormatter.h"
#include "JSON/JSONHelper.h"
#include "RecordFile/ZNumberFormatterPersist.h"
#include "RecordFile/ZString.h"

#include <cwchar>

using JSONHelper::FindMember;

namespace {

using Allocator = OTKPublishing::Allocator;
using OTKPublishing::AddDouble;
using OTKPublishing::AddInt;
using OTKPublishing::AddText;

// Upper bound of the variable loop in publishKernelCalculationDataCompartment, so neither
// variableList nor measurementPropertiesList grows past ten items, whatever the file holds.
constexpr int kMaximumVariables = 10;
// Room of the variable name, the terminating zero included.
constexpr int kVariableNameRoom = 32;

// Returns false and leaves text as it was when the record cannot be read. Callers reuse one string
// for several records, so they must test the result before using it; otherwise the text of the
// previous record would be published again.
bool ReadText(Compartment* c, short tag, std::string& text)
{
    ZString record;
    if (c->GetRecord(tag, record) != 0)
        return false;
    text = OTKPublishing::Utf8(record.mString);
    return true;
}

} // namespace

// The name, units and other general data go to the entry itself, as for any other measurement, and
// only the calculation's own keys go under "calculationInformation". The caller must have set
// "isUserDefined" on the entry first, because publishKernelGeneralDataCompartment reads it.
void OTKImport::publishKernelCalculationDataCompartment(KERNELCalculationDataCompartment& calculation,
                                                        rapidjson::Value& entry)
{
    // Values built here end up inside the experiment document, so they must use its allocator.
    auto& allocator = mExperimentDocument.GetAllocator();
    Compartment* c = calculation.GetCompartment();
    rapidjson::Value information(rapidjson::kObjectType);
    std::string text;
    if (ReadText(c, 0, text))
        AddText(information, "name", text, allocator);

    KERNELGeneralDataCompartment general(nullptr);
    if (calculation.GetChild(2, general, 1) == 0)
        publishKernelGeneralDataCompartment(general, entry);

    ZCompartment expression(nullptr);
    if (calculation.GetChild(1, expression, 1) == 0) {
        Compartment* e = expression.GetCompartment();
        // A longer name does not fit the room and is left out.
        wchar_t name[kVariableNameRoom] = {};
        if (e->GetRecord(1016, kVariableNameRoom, name) == 0)
            AddText(information, "variablename",
                    OTKPublishing::Utf8(ZString::FromWide(name, static_cast<int>(std::wcslen(name)))), allocator);
        AddInt(e, 1004, information, "scope", allocator);
        unsigned int runId = 0;
        if (e->GetRecord(1005, &runId) == 0)
            information.AddMember("runId", runId, allocator);
        AddInt(e, 1006, information, "variableIndex", allocator);

        // Without an infix expression neither list is written, and
        // resolveCalculationMeasurementUnitProperties then finds nothing to resolve for this
        // entry.
        if (ReadText(e, 1, text)) {
            AddText(information, "infixExpression", text, allocator);
            AddInt(e, 1015, information, "angleMode", allocator);
            AddInt(e, 1017, information, "alignmentMode", allocator);
            // Parallel arrays: properties[j] says which measurement variables[j] reads. Both are
            // pushed once per round and both breaks come before either push, so the positions stay
            // in step. resolveCalculationMeasurementUnitProperties relies on this.
            rapidjson::Value variables(rapidjson::kArrayType);
            rapidjson::Value properties(rapidjson::kArrayType);
            // Occurrences count from 1, and the first variable that cannot be opened ends the
            // list.
            for (int k = 1; k <= kMaximumVariables; ++k) {
                ZCompartment variable(nullptr);
                if (expression.GetChild(1000, variable, k) != 0)
                    break;
                Compartment* v = variable.GetCompartment();
                int type = 0;
                std::string variableName;
                // A variable without a type or a name ends the list too, instead of leaving a gap
                // in it.
                if (v->GetRecord(1001, &type) != 0 || !ReadText(v, 1002, variableName))
                    break;
                rapidjson::Value item(rapidjson::kObjectType);
                rapidjson::Value property(rapidjson::kObjectType);
                item.AddMember("varType", type, allocator);
                AddText(item, "variableName", variableName, allocator);

                // Made for every variable, also for types that leave them empty, so "body" has the
                // same nesting throughout.
                rapidjson::Value rangeConstant(rapidjson::kObjectType);
                rapidjson::Value constantFormatter(rapidjson::kObjectType);
                rapidjson::Value iteratorConstant(rapidjson::kObjectType);
                rapidjson::Value range(rapidjson::kObjectType);
                rapidjson::Value iterator(rapidjson::kObjectType);
                // Types 3, 6 and 7 carry values of their own. Type 5 and the remaining types
                // except 10 name something to be looked up later, and type 10 contributes just its
                // type and name.
                if (type == 3 || type == 6 || type == 7) {
                    double value = 0.0;
                    const bool hasValue = v->GetRecord(1007, &value) == 0;
                    if (hasValue)
                        rangeConstant.AddMember("value", value, allocator);
                    double precision = 0.0;
                    const bool hasPrecision = v->GetRecord(1008, &precision) == 0;
                    if (hasPrecision)
                        item.AddMember("precisionLegacy", precision, allocator);
                    // With both value and precision present a format mode of 1 is enough. If
                    // either is missing, the formatter stored with the variable is used, and it
                    // goes under the range constant rather than the body's constant.
                    if (hasValue && hasPrecision) {
                        constantFormatter.AddMember("numericOutputFormatMode", 1, allocator);
                    } else {
                        ZNumberFormatterCompartment held(nullptr);
                        if (variable.GetChild(ZNumberFormatterPersist::kOwnerTag, held, 1) == 0) {
                            // The stored formatter is loaded into a settings object and saved to a
                            // fresh compartment, which is then published in place of the file's
                            // own.
                            ZNumberFormatter settings;
                            ZNumberFormatterPersist persist(settings);
                            persist.Open(held);
                            ZNumberFormatterCompartment stored(true);
                            if (stored.GetCompartment() != nullptr) {
                                persist.Save(stored);
                                rapidjson::Value formatter(rapidjson::kObjectType);
                                publishZNumberFormatterCompartment(stored, formatter);
                                rangeConstant.AddMember("numberFormatter", formatter, allocator);
                            }
                        }
                    }
                    // The same record serves two purposes: its text is an image path for type 3
                    // and units for types 6 and 7.
                    if (ReadText(v, 1009, text))
                        AddText(iteratorConstant, type == 3 ? "imagePath" : "units", text, allocator);
                    AddDouble(v, 1010, range, "startValue", allocator);
                    AddDouble(v, 1011, range, "endValue", allocator);
                    unsigned int steps = 0;
                    if (type == 6 && v->GetRecord(1012, &steps) == 0)
                        iterator.AddMember("numberOfSteps", steps, allocator);
                } else if (type == 5) {
                    if (ReadText(v, 1003, text)) {
                        // The number is taken just when the text has a '#'. Without
                        // "measurementId" the search by sensor is skipped later, and the name
                        // alone can still find a user-defined measurement.
                        if (text.find('#') != std::string::npos)
                            property.AddMember("measurementId", OTKPublishing::NumberWithoutHash(text), allocator);
                        AddText(property, "variableName", text, allocator);
                    }
                    AddInt(v, 1004, property, "scope", allocator);
                } else if (type != 10) {
                    // No "measurementId" is written for these types, so they can be resolved by
                    // name but not by sensor.
                    if (ReadText(v, 1003, text))
                        AddText(property, "variableName", text, allocator);
                    AddInt(v, 1004, property, "scope", allocator);
                }
                // Pushed even when empty, as for types 3, 6, 7 and 10. Leaving it out would shift
                // the later properties against their variables.
                properties.PushBack(property, allocator);

                // AddMember moves its value and leaves the source null, so the objects are
                // assembled from the inside out. Each must be complete before it is added to its
                // parent; a key added to range after this point would have to go through body.
                range.AddMember("constant", rangeConstant, allocator);
                rapidjson::Value constant(rapidjson::kObjectType);
                constant.AddMember("numberFormatter", constantFormatter, allocator);
                rapidjson::Value iteratorRange(rapidjson::kObjectType);
                iteratorRange.AddMember("constant", iteratorConstant, allocator);
                iterator.AddMember("range", iteratorRange, allocator);
                rapidjson::Value body(rapidjson::kObjectType);
                body.AddMember("range", range, allocator);
                body.AddMember("constant", constant, allocator);
                body.AddMember("iterator", iterator, allocator);
                item.AddMember("body", body, allocator);
                variables.PushBack(item, allocator);
            }
            information.AddMember("variableList", variables, allocator);
            information.AddMember("measurementPropertiesList", properties, allocator);
        }
    }
    entry.AddMember("calculationInformation", information, allocator);
}

// Turns the scope and name noted for each variable into a position in the measurement list and
// adds that entry's default unit. It must run once the list is complete, because a calculation may
// read a measurement that comes after it.
void OTKImport::resolveCalculationMeasurementUnitProperties(rapidjson::Value& list)
{
    if (!list.IsArray())
        return;
    auto& allocator = mExperimentDocument.GetAllocator();
    const rapidjson::SizeType count = list.Size();
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        rapidjson::Value* information = FindMember(list[i], "calculationInformation");
        if (information == nullptr || !information->IsObject())
            continue;
        rapidjson::Value* variables = FindMember(*information, "variableList");
        const rapidjson::Value* properties = FindMember(*information, "measurementPropertiesList");
        if (variables != nullptr && variables->IsArray() && properties != nullptr && properties->IsArray()) {
            for (rapidjson::SizeType j = 0; j < properties->Size(); ++j) {
                const rapidjson::Value& property = (*properties)[j];
                int scope = 0;
                // The properties of types 3, 6, 7 and 10 have no scope, so those variables get no
                // "experimentMeasurementIndex".
                if (!JSONHelper::GetInt(property, "scope", scope) || j >= variables->Size())
                    continue;
                // Position 0 is the "Time" entry, and it stays the result when neither search
                // below finds anything. "Time" has no "defaultUnitId", so no "standardUnitId" is
                // added in that case.
                int b = 0;
                // The table gives the position in "sensorList" for a scope. It is filled while the
                // setup is published, which therefore has to come before the measurement data.
                const auto sensor = mSensorIndexTable.find(scope);
                int m = 0;
                if (sensor != mSensorIndexTable.end() && sensor->second >= 0 &&
                    JSONHelper::GetInt(property, "measurementId", m)) {
                    // Starts at 2 to pass over "Time" and "Index"; the first match wins. For
                    // example, if the scope leads to sensor 0 and the property has measurement id
                    // 1, and list[3] is the first entry with that pair, b becomes 3.
                    for (rapidjson::SizeType k = 2; k < count; ++k) {
                        int p = 0;
                        int id = 0;
                        if (JSONHelper::GetInt(list[k], "preferredSensorIndex", p) && p == sensor->second &&
                            JSONHelper::GetInt(list[k], "measurementId", id) && id == m) {
                            b = static_cast<int>(k);
                            break;
                        }
                    }
                }
                // Runs after the sensor search on purpose: a user-defined measurement of this name
                // replaces a position found by sensor.
                const rapidjson::Value* name = FindMember(property, "variableName");
                if (name != nullptr && name->IsString()) {
                    const auto user = mUserDataTable.find(std::string(name->GetString(), name->GetStringLength()));
                    if (user != mUserDataTable.end())
                        b = user->second;
                }
                rapidjson::Value& variable = (*variables)[j];
                variable.AddMember("experimentMeasurementIndex", b, allocator);
                int unit = 0;
                // The position is checked against the list before it is used as an index. An entry
                // without a default unit, such as an empty placeholder, leaves the key out.
                if (b >= 0 && static_cast<rapidjson::SizeType>(b) < count &&
                    JSONHelper::GetInt(list[static_cast<rapidjson::SizeType>(b)], "defaultUnitId", unit))
                    variable.AddMember("standardUnitId", unit, allocator);
            }
        }
        // The property list is just a working aid and must not reach the written document.
        // Removing it ends the life of the values that the loop above points into, so it comes
        // after the loop.
        information->RemoveMember("measurementPropertiesList");
    }
}
