/*
 * Declares the ids of the built-in run and trial parameters, and numbers the groups that data
 * belongs to, with the questions that can be asked about a group. The group functions are static
 * and work on the number alone.
 */
#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QString>

namespace ZData {
namespace DataParameter {

// Identities of the built-in run and trial parameters (parameter-table column ids).
extern const ExperimentUID RunNumber;
extern const ExperimentUID RunName;
extern const ExperimentUID RunStartTime;
extern const ExperimentUID RunStopTime;
extern const ExperimentUID RecordingStartTime;
extern const ExperimentUID SampleRates;
extern const ExperimentUID RecordingMode;
extern const ExperimentUID TrialID;
extern const ExperimentUID RunComment;
extern const ExperimentUID TrialNumber;
extern const ExperimentUID TrialName;

struct DataGroup
{
    // The numbers have gaps and no 0, so a value-initialised group matches no enumerator. The
    // fixed qint32 base can hold any 32-bit number, listed or not.
    enum Enum : qint32 {
        Run = 1,
        UserEnteredData = 2,
        Model = 3,
        ImmediateCalculation = 4,
        ExperimentalConstants = 5,
        CurveFitGroup = 6,
        NaturalIndependent = 7,
        FFTSnapshot = 8,
        ScopeSnapshot = 9,
        MixedDataCalculation = 10,
        HistogramSnapshot = 11,
        SnapshotOther = 12,
        ExplanatoryVideo = 1792,
        VideoSnapshot = 1793,
        Trial = 2048,
        RunControlParameter = 2049,
        Other = 4094,
        None = 4095,
        // Only 4096 itself carries this name; 4097 would be reported as invalid.
        UserDefined = 4096,
    };

    static bool IsSnapshotData(Enum group);
    static bool RenameAllSetsInGroup(Enum group);
    static bool DeleteAllSetsInGroup(Enum group);
    // "InvalidDataGroupEnum" for values without a name (0 and 12 among them).
    static QString GetDataGroupName(Enum group);
};

} // namespace DataParameter
} // namespace ZData
