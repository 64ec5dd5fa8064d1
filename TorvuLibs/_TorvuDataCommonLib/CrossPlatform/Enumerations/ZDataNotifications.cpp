/*
 * Defines the name tables for several enumerations, each indexed directly by a number. Position is
 * the only link between a value and its text, so a name inserted or dropped in the middle shifts
 * all later ones without a compile error. Some tables end in null strings, which keep those
 * indexes readable but give no text.
 */
#include "Enumerations/ZDataNotifications.h"
#include "Enumerations/ZInterfaceType.h"

namespace ZData {

const QString ZAlignmentMode::names[4] = {
    QStringLiteral("Undefined"), QStringLiteral("Index"), QStringLiteral("Time_Interleaved"),
    QStringLiteral("Time_Interpolated")};

// Follows the numbers of DataError::Enum, so InvalidOperation, 10, finds the eleventh entry.
// Entries 15 to 17 are null strings: DataSetNotFound (15) and NotOffered (17) yield empty text,
// and 16 has no enumerator. Code that shows a name should be ready for an empty one.
const QString DataError::names[18] = {
    QStringLiteral("NoError"), QStringLiteral("UnitializedStorage"), QStringLiteral("InvalidIndex"),
    QStringLiteral("DataIsReadOnly"), QStringLiteral("StorageBufferError"), QStringLiteral("ValueNotFound"),
    QStringLiteral("InputIndexInvalid"), QStringLiteral("InputValueOutOfRange"),
    QStringLiteral("NoDataConnection"), QStringLiteral("FileSystemError"), QStringLiteral("InvalidOperation"),
    QStringLiteral("UndefinedResult"), QStringLiteral("InvalidValue"), QStringLiteral("StorageBufferOverflow"),
    QStringLiteral("TransactionIDNotFound"), QString(), QString(), QString()};

const QString DataValueChangeAction::names[9] = {
    QStringLiteral("Undefined"), QStringLiteral("Appended"), QStringLiteral("Inserted"),
    QStringLiteral("Modified"), QStringLiteral("Deleted"), QStringLiteral("Attribute_Selection"),
    QStringLiteral("Attribute_Exclusion"), QStringLiteral("Attribute_Preview"), QStringLiteral("FrameComplete")};

// The texts end at index 10, CurveFitComplete; 11 and 12 can be read but give null strings.
const QString BundleDataChangeAction::names[13] = {
    QStringLiteral("Undefined"), QStringLiteral("MeasurementDataChanged"), QStringLiteral("UnitChanged"),
    QStringLiteral("AlignmentModeChanged"), QStringLiteral("InputAddedRemoved"),
    QStringLiteral("InputChangedDataConnection"), QStringLiteral("AdapterChanged"),
    QStringLiteral("FrameModeChanged"), QStringLiteral("UserRequested"), QStringLiteral("BundleOpened"),
    QStringLiteral("CurveFitComplete"), QString(), QString()};

const QString FrameMode::names[3] = {QStringLiteral("Off"), QStringLiteral("CompleteFrame"),
                                     QStringLiteral("AsDataIsAvailable")};

// Indexes 0 to 17 have a name, from POLYNOMIAL to COSINE_SQUARED, and 18 is a null string. A
// search by text must not be given an empty string, since QString compares null and empty as equal
// and it would match entry 18.
const QString CurveFit::funcNames[19] = {
    QStringLiteral("POLYNOMIAL"), QStringLiteral("POWER"), QStringLiteral("INVERSE"),
    QStringLiteral("INVERSE_SQUARE"), QStringLiteral("INVERSE_NTH"), QStringLiteral("EXPONENTIAL"),
    QStringLiteral("EXPONENTIAL_BASE_10"), QStringLiteral("EXPONENTIAL_NATURAL"),
    QStringLiteral("INVERSE_EXPONENTIAL"), QStringLiteral("LOG"), QStringLiteral("LOG_BASE_10"),
    QStringLiteral("LOG_NATURAL"), QStringLiteral("SINE"), QStringLiteral("GAUSSIAN"),
    QStringLiteral("GAUSSIAN_NORMALIZED"), QStringLiteral("SINE_DAMPED"), QStringLiteral("USER"),
    QStringLiteral("COSINE_SQUARED"), QString()};

// All three entries carry text, so an index from 0 to 2 never gives an empty name; the array has
// no bounds check of its own.
const QString InterfaceSubType::names[3] = {QStringLiteral("None"), QStringLiteral("RedRoverly"),
                                            QStringLiteral("BlueRoverly")};

} // namespace ZData
