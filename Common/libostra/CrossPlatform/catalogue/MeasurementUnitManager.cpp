/*
 * Maps sensor measurements, measurement names and unit strings to numeric measurement and unit
 * ids, and gives conversions, unit families and translated names for them. The constant tables are
 * copied into maps because several lookups add an entry when they miss, so the maps can grow while
 * the program runs. Construction fills those maps first and then parses the language file, whose
 * bytes stay in memory so that a later change of language parses them again without reading the
 * disk. Public lookups take the object's recursive mutex, directly or through the method they
 * forward to, and return copies. A miss is reported as 0, -1, -3, an empty string or false,
 * depending on the method.
 */
#include "catalogue/MeasurementUnitManager.h"

#include "support/FileManager.h"
#include "support/MyFile.h"

#include "Resources/ZHWResourceInfo.h"

#include <cstdio>
#include <cstdlib>

// Stays null until the first getInstance call. That method reads and sets it under gInstanceMutex,
// a guard that code using the public pointer directly does not get.
MeasurementUnitManager* MeasurementUnitManager::sInstance = nullptr;

namespace {

// Held by getInstance during the whole construction, so a second thread waits for a finished
// object. It is not recursive: nothing the constructor calls may call getInstance on the same
// thread.
std::mutex gInstanceMutex;

// A value in the family's base unit, times scale plus offset, gives the value in this unit. For
// 1025 (1.8, 32), 25 in unit 1024 becomes 25 * 1.8 + 32 = 77.
struct UnitScaleOffset
{
    int unit;
    double scale;
    double offset;
};

// Row of an int-to-int table: unit id to string-table key in kUnitNameKeys, measurement id to unit
// id in kMeasurementDefaultUnits.
struct KeyValue
{
    int key;
    int value;
};

// Several names may share one id, as "Temperature" and "Temp" both give 4, so the table cannot be
// turned round to get one name for an id.
struct NamedId
{
    const char* name;
    int id;
};

// The first two fields form the lookup key and the last two the answer: sensor 146 with
// measurement 1 gives measurement 48 in unit 2054.
struct SensorMeasurement
{
    int sensor;
    int measurement;
    int standardMeasurement;
    int standardUnit;
};

// The text is matched exactly, case included, which is why spellings such as "kPa" and "KPa" have
// a row each.
struct UnitString
{
    const char* text;
    int measurement;
    int unit;
};

// Every standard unit with a conversion from its family's base unit: (unit id, scale, offset).
const UnitScaleOffset kUnitScaleOffsets[] = {
    {-3, 1, 0},
    {-1, 1, 0},
    {0, 1, 0},
    {256, 1, 0},
    {257, 0.016666666666666666, 0},
    {258, 0.0002777777777777778, 0},
    {260, 1000, 0},
    {261, 1000000, 0},
    {512, 1, 0},
    {768, 1, 0},
    {769, 1000, 0},
    {1024, 1, 0},
    {1025, 1.8, 32},
    {1026, 1, 273.15},
    {1280, 1, 0},
    {1281, 100, 0},
    {1282, 1000, 0},
    {1283, 3.280839895, 0},
    {1284, 39.37007874, 0},
    {1285, 39370.07874, 0},
    {1286, 0.001, 0},
    {1287, 1000000, 0},
    {1288, 1000000000, 0},
    {1536, 1, 0},
    {1537, 0.2248089431, 0},
    {1792, 1, 0},
    {1793, 0.1, 0},
    {1794, 0.0001, 0},
    {2048, 1, 0},
    {2049, 6894.75729317, 0},
    {2050, 6.89475729317, 0},
    {2051, 0.0680459639099, 0},
    {2052, 51.7149203222, 0},
    {2053, 68.9475729317, 0},
    {2054, 2.036021, 0},
    {2055, 51.7149203222, 0},
    {2056, 68.9475729317, 0},
    {2057, 6894.75729317, 0},
    {2058, 27.679904843, 0},
    {2304, 1, 0},
    {2305, 9.80665, 0},
    {2560, 1, 0},
    {2561, 3.28083989501, 0},
    {2562, 3.6, 0},
    {2563, 2.236936292, 0},
    {2564, 1.943844492, 0},
    {2816, 1, 0},
    {2817, 57.2957795, 0},
    {2818, 0.159155, 0},
    {3072, 1, 0},
    {3073, 57.2957795, 0},
    {3074, 9.549297, 0},
    {3075, 0.159155, 0},
    {3328, 1, 0},
    {3329, 57.2957795, 0},
    {3330, 9.549297, 0},
    {3331, 0.159155, 0},
    {3584, 1, 0},
    {3586, 0.001, 0},
    {3840, 1, 0},
    {4096, 1, 0},
    {4097, 0.001, 0},
    {4352, 1, 0},
    {4608, 1, 0},
    {4864, 1, 0},
    {5120, 1, 0},
    {5376, 1, 0},
    {5377, 1000, 0},
    {5632, 1, 0},
    {5888, 1, 0},
    {6144, 1, 0},
    {6656, 1, 0},
    {6658, 1000000, 0},
    {6912, 1, 0},
    {6913, 1000, 0},
    {6914, 0.035314667, 0},
    {7168, 1, 0},
    {7169, 2.118879973, 0},
    {7170, 0.001, 0},
    {7424, 1, 0},
    {7680, 1, 0},
    {7681, 1000, 0},
    {7936, 1, 0},
    {7937, 0.001, 0},
    {7938, 1e-06, 0},
    {7939, 1000, 0},
    {8192, 1, 0},
    {8193, 1000, 0},
    {8194, 1000000, 0},
    {8448, 1, 0},
    {8449, 1, 0},
    {8450, 6.241506479963234e+18, 0},
    {8451, 2.7777777777777776e-07, 0},
    {8452, 1, 0},
    {8704, 1, 0},
    {8960, 1, 0},
    {9216, 1, 0},
    {9472, 1, 0},
    {9728, 1, 0},
    {9984, 1, 0},
    {10496, 1, 0},
    {10497, 1000, 0},
    {12032, 1, 0},
    {12544, 1, 0},
    {12545, 1e-06, 0},
};

// Keys of the unit names in the string tables.
const KeyValue kUnitNameKeys[] = {
    {0, 0},
    {256, 12008},
    {257, 12014},
    {258, 12017},
    {259, 12020},
    {260, 12010},
    {261, 12012},
    {512, 12058},
    {768, 12039},
    {769, 12043},
    {1024, 12027},
    {1025, 12032},
    {1026, 12030},
    {1280, 12048},
    {1281, 12053},
    {1282, 12055},
    {1283, 12050},
    {1536, 12069},
    {1537, 12065},
    {2048, 12091},
    {2049, 12087},
    {2050, 12093},
    {2051, 12095},
    {2052, 12096},
    {2053, 12099},
    {2054, 12101},
    {2055, 12103},
    {2056, 12105},
    {2304, 12112},
    {2305, 12109},
    {2560, 12117},
    {2561, 12119},
    {2562, 12121},
    {2563, 12123},
    {2564, 12125},
    {2816, 12130},
    {2817, 12134},
    {3072, 12143},
    {3073, 12147},
    {3328, 12156},
    {3329, 12155},
    {3584, 12163},
    {3586, 12165},
    {3840, 12167},
    {4096, 12176},
    {4097, 12178},
    {4352, 12005},
    {4608, 12185},
    {4864, 12188},
    {5120, 12198},
    {5121, 12226},
    {5376, 12202},
    {5377, 12204},
    {5632, 12207},
    {5888, 12214},
    {6144, 12221},
    {6656, 12226},
    {6658, 12192},
    {6912, 12235},
    {6913, 12237},
    {6914, 12240},
    {7168, 12244},
    {7169, 12245},
    {7424, 12248},
    {7680, 12250},
    {7681, 12254},
    {7936, 12258},
    {7937, 12264},
    {7938, 12266},
    {7939, 12262},
    {8192, 12270},
    {8193, 12274},
    {8194, 12276},
    {8448, 12286},
    {8449, 12290},
    {8450, 12292},
    {8451, 12295},
    {8452, 12298},
    {8960, 12190},
    {9216, 12193},
    {9472, 12304},
    {9728, 30376},
    {9984, 30417},
    {10496, 12063},
    {12544, 32047},
    {12545, 32048},
};

// The order of the members of a unit family.
const int kStandardUnitIds[] = {
    256, 257, 258, 259, 260, 261, 512, 768, 769, 1024, 1025, 1026,
    1280, 1281, 1282, 1283, 1536, 1537, 10496, 10497, 1792, 1793, 1794, 2048,
    2049, 2050, 2051, 2052, 2053, 2054, 2055, 2056, 2304, 2305, 2560, 2561,
    2562, 2563, 2564, 2816, 2817, 2818, 3072, 3073, 3074, 3075, 3328, 3329,
    3330, 3331, 3584, 3586, 3840, 4096, 4097, 4352, 4608, 4864, 5120, 5121,
    5376, 5377, 5632, 5888, 5889, 6144, 6400, 6656, 6658, 6912, 6913, 6914,
    7168, 7169, 7170, 7424, 7680, 7681, 7936, 7937, 7938, 7939, 8192, 8193,
    8194, 8448, 8449, 8450, 8451, 8452, 8704, 8960, 9216, 9472, 9728, 65280,
    9984, 12032, 255, 0, 12544, 12545,
};

// Matching is exact and case-sensitive. In getStandardMeasurementIdAndUnitId an id found here
// takes precedence over the measurement implied by the unit string, so a new row can change how
// existing data is classified.
const NamedId kMeasurementNameIds[] = {
    {"????M", -1},
    {"Time", 0},
    {"Voltage", 3},
    {"Temperature", 4},
    {"Temp", 4},
    {"Position", 5},
    {"Force", 6},
    {"Magnetic Field", 7},
    {"Pressure", 8},
    {"Acceleration", 9},
    {"Dew Point", 10},
    {"Altitude", 12},
    {"Velocity", 13},
    {"Angle", 14},
    {"Angular Velocity", 15},
    {"Angular Acceleration", 16},
    {"Concentration (Gaseous)", 17},
    {"Concentration (Aqueous)", 18},
    {"Charge", 19},
    {"pH", 20},
    {"Transmittance", 21},
    {"Absorbance", 22},
    {"Conductivity (1x)", 23},
    {"Light Intensity", 25},
    {"Light Level", 25},
    {"Current", 26},
    {"Heart Rate", 27},
    {"Radiation", 28},
    {"Absolute Humidity", 29},
    {"Relative Humidity", 30},
    {"Intensity (IR)", 31},
    {"Relative Irradiance", 32},
    {"Volume", 33},
    {"Volume Flow", 34},
    {"Turbidity", 35},
    {"Power", 36},
    {"Resistance", 37},
    {"Capacitance", 38},
    {"Kinetic Energy", 39},
    {"Energy", 40},
    {"ISE Voltage", 41},
    {"Dissolved Oxygen", 42},
    {"O2 Concentration", 43},
    {"Speed", 44},
    {"Sound Level", 45},
    {"Humidex", 46},
    {"Wind Chill", 47},
    {"Barometric Pressure", 48},
    {"Latitude", 49},
    {"Latitude Minutes", 50},
    {"Longitude", 51},
    {"Longitude Minutes", 52},
    {"Direction", 53},
    {"Heart Beat", 54},
    {"Un-corrected Barometric Pressure", 56},
    {"Altitude Correction", 57},
    {"Conductivity (10x)", 58},
    {"Time of Fall", 59},
    {"Period", 60},
    {"Initial Velocity", 61},
    {"Time Of Flight", 62},
    {"Time In Gate", 63},
    {"Velocity In Gate", 64},
    {"Time Between Gates", 65},
    {"Velocity Between Gates", 66},
    {"Pulse Count", 67},
    {"Logic State", 68},
    {"Salinity", 73},
    {"Drops/Sample", 78},
    {"Drop Count", 79},
    {"Breath Rate", 80},
    {"VWC Potting Soil", 90},
};

// Default unit of each standard measurement.
const KeyValue kMeasurementDefaultUnits[] = {
    {-1, -1}, {0, 256}, {3, 768}, {4, 1024}, {5, 1280}, {6, 1536}, {7, 1792}, {8, 2048},
    {9, 2305}, {10, 1024}, {12, 1280}, {13, 2560}, {14, 2816}, {15, 3072}, {16, 3328}, {17, 3584},
    {18, 3840}, {19, 4096}, {20, 0}, {21, 4352}, {22, 0}, {23, 4608}, {24, 9216}, {25, 5120},
    {26, 5376}, {27, 5632}, {28, 5888}, {29, 6144}, {30, 4352}, {31, 6656}, {32, 0}, {33, 6912},
    {34, 7168}, {35, 7424}, {36, 7680}, {37, 7936}, {38, 8192}, {39, 8448}, {40, 8448}, {41, 768},
    {42, 4352}, {43, 3584}, {44, 2560}, {45, 4864}, {46, 1024}, {47, 1024}, {48, 2048}, {49, 2816},
    {50, 2816}, {51, 2816}, {52, 2816}, {53, 2816}, {54, 0}, {55, 8960}, {56, 2048}, {57, 2048},
    {58, 4608}, {59, 256}, {60, 256}, {61, 2560}, {62, 256}, {63, 256}, {64, 2560}, {65, 256},
    {66, 2560}, {67, 9472}, {68, 0}, {73, 3584}, {77, 4352}, {78, 9728}, {79, 9728}, {80, 9984},
    {90, 4352},
};

// (sensor id, measurement number) -> (standard measurement id, standard unit id).
const SensorMeasurement kSensorMeasurementIds[] = {
    {139, 0, 20, 0},
    {140, 1, 42, 3840},
    {140, 2, 42, 4352},
    {141, 1, 58, 4608},
    {141, 2, 23, 4608},
    {142, 1, 21, 4352},
    {142, 2, 21, 4352},
    {142, 3, 21, 4352},
    {142, 4, 21, 4352},
    {142, 5, 22, 0},
    {142, 6, 22, 0},
    {142, 7, 22, 0},
    {142, 8, 22, 0},
    {146, 1, 48, 2054},
    {146, 3, 48, 2053},
    {146, 4, 48, 2056},
    {148, 0, 54, 0},
    {151, 3, 24, 9216},
    {153, 2, 30, 4352},
    {153, 3, 10, 1024},
    {153, 4, 10, 1025},
    {200, 0, 35, 7424},
    {208, 12, 12, 1280},
    {208, 13, 12, 1283},
    {209, 2, 41, 769},
    {209, 4, 20, 0},
    {210, 0, 43, 4352},
    {210, 1, 43, 3584},
    {215, 1, 30, 4352},
    {215, 2, 10, 1024},
    {215, 5, 48, 2054},
    {215, 6, 48, 2053},
    {215, 7, 48, 2056},
    {215, 9, 12, 1280},
    {215, 10, 12, 1283},
    {215, 11, 10, 1025},
    {219, 1, 25, 0},
    {220, 8, 31, 6656},
    {231, 5, 42, 3840},
    {231, 7, 23, 4608},
    {231, 8, 20, 0},
    {231, 9, 58, 4608},
    {231, 12, 42, 4352},
    {232, 13, 41, 769},
    {232, 14, 20, 0},
    {234, 1, 25, 4352},
    {234, 2, 25, 0},
    {236, 0, 18, 3840},
    {236, 1, 77, 4352},
    {236, 2, 18, 4352},
    {236, 3, 4, 1024},
    {236, 4, 8, 2055},
    {236, 5, 73, 3586},
    {237, 0, 49, 2817},
    {237, 1, 51, 2817},
    {237, 2, 44, 2560},
    {237, 3, 53, 2817},
    {237, 4, 12, 1280},
    {237, 5, 50, 2817},
    {237, 6, 52, 2817},
    {237, 7, -2, 8704},
    {237, 8, -2, 1280},
    {237, 9, -2, 1280},
    {238, 0, 44, 2563},
    {238, 1, 44, 2560},
    {238, 3, 30, 4352},
    {238, 5, 48, 2056},
    {238, 6, 44, 2563},
    {238, 7, 44, 2560},
    {238, 8, 10, 1024},
    {238, 9, 47, 1024},
    {238, 10, 46, 1024},
    {238, 12, 44, 2562},
    {238, 13, 44, 2564},
    {238, 14, 44, 2561},
    {238, 16, 56, 2053},
    {238, 17, 10, 1025},
    {238, 18, 47, 1025},
    {238, 19, 46, 1025},
    {238, 20, 44, 2562},
    {238, 21, 44, 2564},
    {238, 22, 44, 2561},
    {238, 23, 56, 2054},
    {238, 24, 57, 2054},
    {238, 25, 48, 2053},
    {238, 26, 56, 2056},
    {238, 27, 48, 2054},
    {238, 28, 12, 1280},
    {238, 29, 12, 1283},
    {239, 1, 21, 4352},
    {239, 2, 21, 4352},
    {239, 3, 21, 4352},
    {239, 4, 21, 4352},
    {239, 5, 22, 0},
    {239, 6, 22, 0},
    {239, 7, 22, 0},
    {239, 8, 22, 0},
    {242, 0, 25, 4352},
    {251, 1, 91, 4352},
    {253, 3, 23, 4608},
    {257, 0, 90, 4352},
    {257, 1, 90, 4352},
    {257, 2, 90, 4352},
    {259, 6, 54, 5632},
    {261, 2, 30, 4352},
    {261, 8, 30, 4352},
    {264, 7, 58, 4608},
    {264, 9, 23, 4608},
    {267, 0, 18, 3840},
    {267, 1, 77, 4352},
    {267, 2, 18, 4352},
    {267, 3, 4, 1024},
    {267, 4, 8, 2055},
    {267, 5, 73, 3586},
    {267, 14, 23, 4608},
    {267, 15, 58, 4608},
    {2013, 1, 25, 5120},
    {3003, 1, 25, 0},
    {3003, 2, 14, 2817},
    {20132, 5, 25, 4352},
    {20140, 6, 77, 4352},
    {20141, 5, 23, 4608},
    {20141, 6, 23, 4608},
    {20141, 7, 23, 4608},
    {20142, 5, 21, 4352},
    {20142, 6, 22, 0},
    {20147, 5, 27, 5632},
    {20153, 5, 30, 6400},
    {20160, 5, 25, 4352},
    {20161, 5, 19, 4097},
    {20161, 6, 19, 4097},
    {20161, 7, 19, 4097},
    {20164, 5, 25, 4352},
    {20168, 5, 43, 4352},
    {30021, 5, 23, 4608},
    {30021, 6, 23, 4608},
    {30021, 7, 23, 4608},
    {30054, 5, 21, 4352},
    {30054, 6, 22, 0},
};

// Unit strings as sensors and old files write them. The degree sign comes in
// three byte forms: ISO 8859-1 0xB0, Mac OS Roman 0xA1 and UTF-8 U+00BA.
const UnitString kUnitStrings[] = {
    {"s", 0, 256},
    {"Hz", 2, 512},
    {"V", 3, 768}, {"mV", 3, 769},
    {"DegC", 4, 1024}, {"Deg C", 4, 1024}, {"\xB0" "C", 4, 1024}, {"\xA1" "C", 4, 1024}, {"\xC2\xBA" "C", 4, 1024},
    {"DegF", 4, 1025}, {"Deg F", 4, 1025}, {"\xB0" "F", 4, 1025}, {"\xA1" "F", 4, 1025}, {"\xC2\xBA" "F", 4, 1025},
    {"K", 4, 1026}, {"\xB0" "K", 4, 1026}, {"\xA1" "K", 4, 1026}, {"\xC2\xBA" "K", 4, 1026},
    {"m", 5, 1280}, {"ft", 5, 1283},
    {"N", 6, 1536}, {"pounds", 6, 1537}, {"lbs", 6, 1537},
    {"gauss", 7, 1792}, {"mT", 7, 1793}, {"T", 7, 1794},
    {"psi", 8, 2048}, {"N/m^2", 8, 2049}, {"kPa", 8, 2050}, {"KPa", 8, 2050}, {"atm", 8, 2051},
    {"torr", 8, 2052}, {"hPa", 8, 2053}, {"in Hg", 8, 2054}, {"mm Hg", 8, 2055}, {"mmHg", 8, 2055},
    {"mBar", 8, 2056},
    {"g", 9, 2304}, {"m/s/s", 9, 2305},
    {"m/s", 13, 2560}, {"ft/s", 13, 2561},
    {"rad", 14, 2816}, {"deg", 14, 2817},
    {"rad/s", 15, 3072}, {"deg/s", 15, 3073},
    {"rad/s/s", 16, 3328}, {"deg/s/s", 16, 3329},
    {"ppm", 17, 3584},
    {"mg/l", 18, 3840}, {"mg/L", 18, 3840},
    {"nC", 19, 4096},
    {"", 20, 0},
    {"\xCE\xBC" "S/cm", 23, 4608},
    {"\xC2\xB5" "W/m^2", 24, 9216},
    {"Lux", 25, 5120}, {"lux", 25, 5120}, {"w/m^2", 25, 6656},
    {"A", 26, 5376}, {"mA", 26, 5377},
    {"Beats/Min", 27, 5632},
    {"g/m^3", 29, 6144},
    {"liters", 33, 6912}, {"ml", 33, 6913}, {"mL", 33, 6913}, {"cubic feet", 33, 6914},
    {"liters/sec", 34, 7168}, {"cfm", 34, 7169}, {"m^3/sec", 34, 7170},
    {"W", 36, 7680},
    {"ohm", 37, 7936}, {"Ohm", 37, 7936}, {"Kohm", 37, 7937}, {"Mohm", 37, 7938}, {"mohm", 37, 7939},
    {"dBA", 45, 4864},
    {"dBC", 55, 8960},
    {"Pulses", 67, 9472},
    {"ppt", 73, 3586},
    {"drops", 78, 9728},
};


// Marks a measurement or unit that could not be identified, distinct from 0 and -1, which are ids
// in the tables. It has its own conversion row (1, 0), so values in an unidentified unit pass
// through a conversion unchanged.
const int kNotMatched = -3;
// Logic state and pH have 0 as their default unit. A match by name on either is therefore complete
// without a unit string.
const int kLogicState = 68;
const int kPH = 20;

// The family is the second-lowest byte: 2054 >> 8 = 8, the same as for 2048. Negative ids give 255
// and ids below 256 give 0, so getUnitFamilyForStandardUnitId deals with -3, -1 and 0 before it
// compares families.
int FamilyOf(int unitId)
{
    return (unitId >> 8) & 0xFF;
}

} // namespace

// Creates the object on first use. The lock is taken on every call, so the pointer is never tested
// while another thread is still constructing.
MeasurementUnitManager* MeasurementUnitManager::getInstance()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    if (!sInstance)
        sInstance = new MeasurementUnitManager();
    return sInstance;
}

MeasurementUnitManager::MeasurementUnitManager()
{
    // initializeTranslationMaps(int, int) locks mMutex again further down this call, which works
    // only because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    FillTables();
    initializeTranslationMaps();
}

MeasurementUnitManager::~MeasurementUnitManager()
{
    // The buffer came from FileManager::readBinaryFile and is released with free, as in
    // LoadTranslations; delete[] would not match.
    std::free(mLangFileData);
    mLangFileData = nullptr;
    mLangFileSize = 0;
}

// Takes no lock, so the caller must hold mMutex; the constructor does. If a table gets two rows
// with the same key, the later one has no effect.
void MeasurementUnitManager::FillTables()
{
    // emplace keeps the first value of a key.
    for (const UnitScaleOffset& u : kUnitScaleOffsets)
        mUnitScaleOffsets.emplace(u.unit, ScaleOffset(u.scale, u.offset));
    for (const KeyValue& d : kMeasurementDefaultUnits)
        mMeasurementDefaultUnits.emplace(d.key, d.value);
    for (const SensorMeasurement& s : kSensorMeasurementIds)
        mSensorMeasurementIds.emplace(IdPair(s.sensor, s.measurement), IdPair(s.standardMeasurement, s.standardUnit));
    for (const UnitString& t : kUnitStrings)
        mUnitStringIds.emplace(std::string(t.text), IdPair(t.measurement, t.unit));
    // A vector, not a map, because the order of this table is the order in which
    // getUnitFamilyForStandardUnitId returns the members.
    mStandardUnitIds.assign(std::begin(kStandardUnitIds), std::end(kStandardUnitIds));
    for (const KeyValue& k : kUnitNameKeys)
        mUnitNameTranslationKeys.emplace(k.key, k.value);
    for (const NamedId& m : kMeasurementNameIds)
        mMeasurementNameIds.emplace(std::string(m.name), m.id);
}

// An unknown unit is added with (0, 0), and converting with that pair turns every value into 0.
// The added entry also counts as a conversion when getUnitFamilyForStandardUnitId checks its
// members.
MeasurementUnitManager::ScaleOffset MeasurementUnitManager::getScaleOffsetPairForStandardUnitId(int unitId)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mUnitScaleOffsets.emplace(unitId, ScaleOffset(0.0, 0.0)).first->second;
}

// Returns only the measurement half of the entry. An unknown pair is stored as (0, 0) and gives 0,
// which is also the id of "Time", so use the bool overload where the two must be told apart.
int MeasurementUnitManager::getStandardMeasurementIdFromSensor(int sensorId, int measurementNumber)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mSensorMeasurementIds.emplace(IdPair(sensorId, measurementNumber), IdPair(0, 0)).first->second.first;
}

// Adds nothing on a miss and leaves ids untouched. It does find pairs that the int overload stored
// earlier, and then returns true with (0, 0).
bool MeasurementUnitManager::getStandardMeasurementIdFromSensor(int sensorId, int measurementNumber, IdPair& ids)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto it = mSensorMeasurementIds.find(IdPair(sensorId, measurementNumber));
    if (it == mSensorMeasurementIds.end())
        return false;
    ids = it->second;
    return true;
}

// An unknown string is stored as (-3, -3), so later calls find it like any other entry. The two
// int-returning methods below are halves of this result.
MeasurementUnitManager::IdPair MeasurementUnitManager::getStandardMeasurementAndUnitFromUnitString(std::string unit)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mUnitStringIds.emplace(unit, IdPair(kNotMatched, kNotMatched)).first->second;
}

int MeasurementUnitManager::getStandardMeasurementIdFromUnitString(std::string unit)
{
    // No lock here: the called method locks for the lookup and returns a copy of the pair.
    return getStandardMeasurementAndUnitFromUnitString(std::move(unit)).first;
}

int MeasurementUnitManager::getStandardUnitIdFromUnitString(std::string unit)
{
    return getStandardMeasurementAndUnitFromUnitString(std::move(unit)).second;
}

// Leaves measurementId untouched when it returns false. Strings recorded by an earlier miss are in
// the same map, so true can come with -3.
bool MeasurementUnitManager::getStandardMeasurementIdFromUnitString(std::string unit, int& measurementId)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto it = mUnitStringIds.find(unit);
    if (it == mUnitStringIds.end())
        return false;
    measurementId = it->second.first;
    return true;
}

// Same rules as the measurement variant above, but hands out the unit half: "psi" sets unitId to
// 2048.
bool MeasurementUnitManager::getStandardUnitIdFromUnitString(std::string unit, int& unitId)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto it = mUnitStringIds.find(unit);
    if (it == mUnitStringIds.end())
        return false;
    unitId = it->second.second;
    return true;
}

// Gives the unit to assume when only the measurement is known: 9 gives 2305. Measurements without
// a row, such as 91 from the sensor table, are added with unit 0.
int MeasurementUnitManager::getStandardUnitIdFromStandardMeasurementId(int measurementId)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mMeasurementDefaultUnits.emplace(measurementId, 0).first->second;
}

// On a miss nothing is added and unitId keeps its value. After the int overload has missed on the
// same id, this one returns true with 0.
bool MeasurementUnitManager::getStandardUnitIdFromStandardMeasurementId(int measurementId, int& unitId)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto it = mMeasurementDefaultUnits.find(measurementId);
    if (it == mMeasurementDefaultUnits.end())
        return false;
    unitId = it->second;
    return true;
}

// Unlike the other int-returning lookups, a miss gives -1 and adds nothing. The result is -3 for a
// name that getStandardMeasurementIdAndUnitId has recorded as unmatched.
int MeasurementUnitManager::getStandardMeasurementIdFromMeasurementName(std::string name)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto it = mMeasurementNameIds.find(name);
    return it == mMeasurementNameIds.end() ? -1 : it->second;
}

// Leaves measurementId untouched on false. True means only that the name has an entry, and that
// entry can be a recorded -3.
bool MeasurementUnitManager::getStandardMeasurementIdFromMeasurementName(std::string name, int& measurementId)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto it = mMeasurementNameIds.find(name);
    if (it == mMeasurementNameIds.end())
        return false;
    measurementId = it->second;
    return true;
}

// The caller must hold mMutex, since a miss changes the map. Units without a key, such as 1792,
// are added with key 0.
int MeasurementUnitManager::UnitNameKey(int unitId)
{
    return mUnitNameTranslationKeys.emplace(unitId, 0).first->second;
}

int MeasurementUnitManager::getStandardUnitNameTranslationKey(int unitId)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return UnitNameKey(unitId);
}

// Tries the sources from most to least specific. A sensor row decides both ids at once; otherwise
// the measurement comes from the name, or from the unit string if the name is unknown, and the
// unit comes from the unit string. "Barometric Pressure" with "kPa" gives (48, 2050): the name's
// 48 wins over the 8 that "kPa" implies. An unknown name with "kPa" gives (8, 2050).
MeasurementUnitManager::IdPair MeasurementUnitManager::getStandardMeasurementIdAndUnitId(int sensorId,
                                                                                        int measurementNumber,
                                                                                        std::string measurementName,
                                                                                        std::string unitString)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    IdPair result(kNotMatched, kNotMatched);
    auto sensor = mSensorMeasurementIds.find(IdPair(sensorId, measurementNumber));
    // Name and unit string are ignored here, so a sensor with a fixed row keeps its ids whatever
    // the texts say.
    if (sensor != mSensorMeasurementIds.end())
        return sensor->second;
    auto name = mMeasurementNameIds.find(measurementName);
    // An empty unit string is treated as no match and is not looked up.
    auto unit = unitString.empty() ? mUnitStringIds.end() : mUnitStringIds.find(unitString);
    if (name != mMeasurementNameIds.end()) {
        result.first = name->second;
        // These two need no unit string, so the unit is settled here; a unit string that is found
        // still replaces the 0 below.
        if (result.first == kLogicState || result.first == kPH)
            result.second = 0;
    } else if (unit != mUnitStringIds.end()) {
        result.first = unit->second.first;
    }
    // Runs for both branches above, so a known name still takes its unit from the string: "Temp"
    // with "DegF" gives (4, 1025).
    if (unit != mUnitStringIds.end())
        result.second = unit->second.second;
    // Records the name so that the next lookup finds it with -3. emplace leaves an entry that
    // already exists as it is.
    if (result.first == kNotMatched)
        mMeasurementNameIds.emplace(measurementName, kNotMatched);
    // Without a unit the whole result counts as unmatched. "Pressure" with an unknown unit "xyz"
    // stores "xyz" as (8, -3) and returns (-3, -3). The emplace must come before first is
    // overwritten, or the 8 would be lost from the stored entry.
    if (result.second == kNotMatched) {
        mUnitStringIds.emplace(unitString, result);
        result.first = kNotMatched;
    }
    return result;
}

// Walks the ordered id list and keeps the members that share the unit's family byte and have a
// conversion. On freshly filled tables 257 gives 256, 257, 258, 260 and 261 with their name keys;
// 259 is listed but has no conversion row. Units that have a conversion but are not in the list,
// such as 2057, are never returned.
std::vector<MeasurementUnitManager::IdPair> MeasurementUnitManager::getUnitFamilyForStandardUnitId(int unitId)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    std::vector<IdPair> family;
    if (unitId == kNotMatched) {
        family.emplace_back(kNotMatched, 0);
        return family;
    }
    // Unit 0 stands alone with key -1. The general loop would give it the 0 stored in the key
    // table instead.
    if (unitId == 0) {
        family.emplace_back(0, -1);
        return family;
    }
    if (unitId == -1)
        return family;
    for (int member : mStandardUnitIds) {
        if (FamilyOf(member) != FamilyOf(unitId) || !mUnitScaleOffsets.count(member))
            continue;
        // UnitNameKey may insert into the key map, which is harmless to this loop because it
        // iterates over a different container.
        family.emplace_back(member, UnitNameKey(member));
    }
    return family;
}

void MeasurementUnitManager::initializeTranslationMaps()
{
    // Both language numbers come packed in one 64-bit value, primary in the low half and sub in
    // the high half: 0x0000000100000009 means primary 9, sub 1.
    const int64_t languages = FileManager::getInstance()->getPrimaryAndSubLanguageNumbers(std::string());
    const int primary = int(languages & 0xFFFFFFFF);
    const int sub = int((languages >> 32) & 0xFFFFFFFF);
    initializeTranslationMaps(primary, sub);
}

// Can be called again at any time to switch language. The lock covers the clearing and the
// refilling, so no lookup sees half-built maps.
void MeasurementUnitManager::initializeTranslationMaps(int primaryLanguage, int subLanguage)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    LoadTranslations(primaryLanguage, subLanguage);
}

// Parses the cached file as a sequence of records, each starting with a 16-bit tag. Tag 0 opens a
// language block, 1 names a sensor, 2 a measurement and 3 a unit of the sensor named last; 4 and 5
// are read past. The caller must hold mMutex.
void MeasurementUnitManager::LoadTranslations(int primaryLanguage, int subLanguage)
{
    // Cleared before anything can fail, so after a failed load the name lookups return empty
    // strings, not names in the previous language.
    mUnitNameTranslations.clear();
    mMeasurementNameTranslations.clear();
    mSensorUnitNameTranslations.clear();
    mSensorNameTranslations.clear();

    // The file is read once per object. Later loads reuse the buffer, so a change of the file on
    // disk is not noticed after a successful read.
    if (!mLangFileData) {
        // The file name is appended without a separator, so the path must already end with one.
        const std::string path =
            ZHWResourceInfo::Instance()->GetSensorDataSheetPath().toUtf8().toStdString() + "datasheet.lang";
        unsigned char* data = nullptr;
        size_t length = 0;
        // An empty file counts as unread: the next load tries again.
        if (FileManager::getInstance()->readBinaryFile(path, data, &length, 0) && length > 0) {
            // The object owns the buffer from here on and frees it in the destructor.
            mLangFileData = data;
            mLangFileSize = length;
        } else {
            // Covers a failed read as well as an empty file; free accepts the null pointer if no
            // buffer was set.
            std::free(data);
        }
    }

    MyFile file;
    if (!mLangFileData || mLangFileSize == 0 || !file.Open(mLangFileData, static_cast<unsigned long>(mLangFileSize))) {
        std::printf("Localization Failed. Could not read file.");
        std::fflush(stdout);
        return;
    }

    const int kEnglishPrimary = 9;
    const int kEnglishSub = 1;
    // At most 64 code units of a name, the terminator among them.
    const unsigned kNameBytes = 128;
    // Room for 64 code units at three bytes each, the most one UTF-16 unit needs in UTF-8, plus a
    // terminator: 128 / 2 * 3 + 1 = 193.
    char name[kNameBytes / 2 * 3 + 1];
    int blockPrimary = 0;
    int blockSub = 0;
    int sensorId = 0;
    // Units of the English block and of the chosen language, each in file order; after the loop
    // they are paired by index.
    std::vector<std::string> englishUnits;
    std::vector<std::string> selectedUnits;
    // The test against 0 keeps records that come before the first language block from matching a
    // requested primary language of 0.
    auto selected = [&] { return blockPrimary != 0 && blockPrimary == primaryLanguage && blockSub == subLanguage; };
    // A name counts only when its terminator was read.
    auto readName = [&]() -> bool {
        name[0] = 0;
        const unsigned long start = file.GetPos();
        if (start >= file.GetLength())
            return false;
        unsigned count = 0;
        file.ReadWideString(name, kNameBytes, &count);
        const unsigned long end = file.GetPos();
        // Checks the last two bytes consumed in the raw buffer, so file positions must equal
        // offsets into mLangFileData. A name "AB" at 10 takes three code units and ends at 16, and
        // bytes 14 and 15 must be zero. The end >= start + 2 test ensures that at least one whole
        // unit was read.
        return end >= start + 2 && mLangFileData[end - 2] == 0 && mLangFileData[end - 1] == 0;
    };

    // Data that ends inside a record stops the reading; the records before stay.
    while (file.GetPos() < file.GetLength()) {
        unsigned short tag = 0;
        bool complete = file.Read(&tag);
        if (complete && tag == 0) {
            // A zero tag as the last thing in the data ends the file normally and opens no block.
            if (file.GetPos() == file.GetLength())
                break;
            unsigned short language = 0;
            if (!file.Read(&language))
                language = 0;
            file.Skip(0);
            // The low 10 bits are the primary language and the rest the sublanguage: 0x0409 gives
            // 9 and 1, the English pair defined above. A language number that could not be read
            // becomes 0, and the block then matches no language.
            blockPrimary = language & 0x3FF;
            blockSub = language >> 10;
        } else if (complete && tag == 1) {
            unsigned short id = 0;
            complete = file.Read(&id) && readName();
            if (complete) {
                // Set in every block, selected or not, because the tag 2 and 3 records that follow
                // take their sensor id from here.
                sensorId = id;
                if (selected())
                    mSensorNameTranslations.emplace(sensorId, std::string(name));
            }
        } else if (complete && tag == 2) {
            unsigned short number = 0;
            complete = file.Read(&number) && readName();
            if (complete && selected())
                mMeasurementNameTranslations.emplace(IdPair(sensorId, number), std::string(name));
        } else if (complete && tag == 3) {
            unsigned short number = 0;
            complete = file.Read(&number) && readName();
            // English units are collected whatever language was asked for, since they are the keys
            // of mUnitNameTranslations. When English itself is selected, the name goes into both
            // lists.
            if (complete && blockPrimary == kEnglishPrimary && blockSub == kEnglishSub)
                englishUnits.emplace_back(name);
            if (complete && selected()) {
                selectedUnits.emplace_back(name);
                mSensorUnitNameTranslations.emplace(IdPair(sensorId, number), std::string(name));
            }
        } else if (complete && tag == 4) {
            unsigned short value = 0;
            // The content is dropped, but it must be read to bring the position to the next tag.
            complete = file.Read(&value) && readName();
        } else if (complete && tag == 5) {
            unsigned short first = 0;
            unsigned short second = 0;
            complete = file.Read(&first) && file.Read(&second);
        }
        // Leaves only the loop. The maps keep what was read so far, and the pairing below still
        // runs on the units collected up to this point.
        if (!complete) {
            std::printf("READ ERROR 1\n");
            std::fflush(stdout);
            break;
        }
    }

    // Relies on both blocks listing their units in the same order. With English "s", "m" and only
    // "sek" selected, "s" maps to "sek" and "m" to itself. A unit name that occurs for several
    // sensors keeps its first pairing.
    for (size_t i = 0; i < englishUnits.size(); ++i)
        mUnitNameTranslations.emplace(englishUnits[i], i < selectedUnits.size() ? selectedUnits[i] : englishUnits[i]);
}

// An empty string means no name is known: the sensor is not in the file, the language has no block
// there, or the load failed. The string is copied while the lock is held, so a reload that clears
// the maps cannot affect the caller's copy.
std::string MeasurementUnitManager::getSensorNameTranslationForSensorId(int sensorId)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto it = mSensorNameTranslations.find(sensorId);
    return it == mSensorNameTranslations.end() ? std::string() : it->second;
}

// The key is the sensor id and measurement number as the language file writes them, not a standard
// measurement id.
std::string MeasurementUnitManager::getMeasurementNameTranslationForSensorIdAndMeasId(int sensorId,
                                                                                     int measurementNumber)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto it = mMeasurementNameTranslations.find(IdPair(sensorId, measurementNumber));
    return it == mMeasurementNameTranslations.end() ? std::string() : it->second;
}

// Gives the unit as written for this one sensor measurement in the chosen language, with no
// fallback to English.
std::string MeasurementUnitManager::getUnitNameTranslationForSensorIdAndMeasId(int sensorId, int measurementNumber)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto it = mSensorUnitNameTranslations.find(IdPair(sensorId, measurementNumber));
    return it == mSensorUnitNameTranslations.end() ? std::string() : it->second;
}

// The name must match the English text of the language file exactly. A unit without a counterpart
// in the chosen language returns its English name, so an empty result means the English name
// itself is unknown.
std::string MeasurementUnitManager::getUnitNameTranslationForEnglishName(std::string englishUnitName)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto it = mUnitNameTranslations.find(englishUnitName);
    return it == mUnitNameTranslations.end() ? std::string() : it->second;
}
