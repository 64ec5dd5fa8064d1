#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include <QString>

// The rapidjson kind a request parameter must have. Every numeric kind is the
// number kind: the check does not tell 2 from 2.5, a handler that needs an
// integer tests that afterwards.
struct JSONType
{
    JSONType();

    static int Number;
    static int Int;
    static int Uint;
    static int Int64;
    static int Uint64;
    static int Double;
    // false; true passes the check too.
    static int Bool;
    static int BoolTrue;
    static int String;
    static int Object;
    static int Array;
};

// True when value is an object with member name of the given kind (a boolean
// check takes true and false). Otherwise logs the name and the whole value and
// answers false; a missing member and one of the wrong kind log alike.
bool JSONHasMember(const rapidjson::Value& value, const char* name, rapidjson::Type type);

// Logs "JSON Value: " and the value as indented JSON.
// A trace aid for request parameters; nothing calls it in a normal run.
void DumpParams(const rapidjson::Value& value);

// Logs the enabled state and sample period of every sensor of the hardware
// manager and, for enabled sensors, of their measurements.
// A trace aid for the sensors' state; nothing calls it in a normal run.
void TraceSensorsMeasurementsState(const QString& label);
