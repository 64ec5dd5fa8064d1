/*
 * Defines the identities of the run and trial parameters and the rules that sort data groups by
 * number. The renaming and deleting rules both build on the snapshot test and add one more group
 * to it, so a change to that test alters all three answers. The functions keep no state, and a
 * number they do not list ends in false or in a fixed text.
 */
#include "Enumerations/ZDataParameter.h"

namespace ZData {
namespace DataParameter {

// A const at namespace scope has internal linkage by default; the extern declarations in the
// included header are what let other sources link to these ids.
const ExperimentUID RunNumber(0x220b6554, 0xb900, 0x48d4, 0xaf, 0x7c, 0xc2, 0x6c, 0x71, 0x5b, 0x1d, 0x8a);
const ExperimentUID RunName(0x6146dbbd, 0x4655, 0x4ef2, 0x8e, 0x97, 0x41, 0x07, 0x7f, 0x54, 0x0f, 0xc8);
const ExperimentUID RunStartTime(0x41d3da07, 0x5078, 0x4629, 0x97, 0x82, 0xff, 0x43, 0x02, 0x9a, 0x85, 0xe3);
const ExperimentUID RunStopTime(0xecbdf5bb, 0xeb82, 0x4582, 0x89, 0x11, 0x6c, 0x8a, 0x4d, 0xff, 0x66, 0xad);
const ExperimentUID RecordingStartTime(0x149d498d, 0xe8f6, 0x4fb8, 0x87, 0xd9, 0xb7, 0x58, 0xb6, 0x38, 0xfc, 0x99);
const ExperimentUID SampleRates(0xfb92178f, 0xac57, 0x4584, 0x85, 0xf8, 0x68, 0x11, 0xbc, 0x7d, 0xde, 0x57);
const ExperimentUID RecordingMode(0xd40562c1, 0x14e5, 0x4e12, 0xa0, 0x93, 0xf0, 0xbc, 0x8d, 0xe6, 0x9b, 0x67);
const ExperimentUID TrialID(0xcd5d1d79, 0x9546, 0x4f6f, 0x81, 0xa8, 0x0e, 0x63, 0x4c, 0x61, 0xd2, 0x64);
const ExperimentUID RunComment(0xed54804f, 0xc3e7, 0x4f21, 0x87, 0x7a, 0x09, 0x4d, 0x57, 0x78, 0xbd, 0xb4);
const ExperimentUID TrialNumber(0x975395ad, 0x82cf, 0x40e4, 0x88, 0x54, 0x6d, 0xfa, 0x4e, 0x36, 0xce, 0x14);
const ExperimentUID TrialName(0xe3fb4bb1, 0xdfd8, 0x4788, 0xaf, 0x33, 0xfb, 0x87, 0x21, 0x66, 0x5f, 0x9c);

// The names mislead: SnapshotOther (12) and VideoSnapshot (1793) give false. A range test would
// not do, as MixedDataCalculation (10) lies between ScopeSnapshot (9) and HistogramSnapshot (11).
bool DataGroup::IsSnapshotData(Enum group)
{
    return group == FFTSnapshot || group == ScopeSnapshot || group == HistogramSnapshot;
}

// Offered with DataGroup's interface; only the tests ask for it.
bool DataGroup::RenameAllSetsInGroup(Enum group)
{
    return IsSnapshotData(group) || group == SnapshotOther;
}

// True for 8, 9, 11 and 12; a VideoSnapshot group is refused.
bool DataGroup::DeleteAllSetsInGroup(Enum group)
{
    return IsSnapshotData(group) || group == SnapshotOther;
}

// Offered with DataGroup's interface; only the tests ask for it.
QString DataGroup::GetDataGroupName(Enum group)
{
    switch (group) {
    case Run: return QStringLiteral("Run");
    case UserEnteredData: return QStringLiteral("UserEnteredData");
    case Model: return QStringLiteral("Model");
    case ImmediateCalculation: return QStringLiteral("ImmediateCalculation");
    case ExperimentalConstants: return QStringLiteral("ExperimentalConstants");
    case CurveFitGroup: return QStringLiteral("CurveFitGroup");
    case NaturalIndependent: return QStringLiteral("NaturalIndependent");
    case FFTSnapshot: return QStringLiteral("FFTSnapshot");
    case ScopeSnapshot: return QStringLiteral("ScopeSnapshot");
    case MixedDataCalculation: return QStringLiteral("MixedDataCalculation");
    case HistogramSnapshot: return QStringLiteral("HistogramSnapshot");
    case ExplanatoryVideo: return QStringLiteral("ExplanatoryVideo");
    case VideoSnapshot: return QStringLiteral("VideoSnapshot");
    case Trial: return QStringLiteral("Trial");
    case RunControlParameter: return QStringLiteral("RunControlParameter");
    case Other: return QStringLiteral("Other");
    case None: return QStringLiteral("None");
    case UserDefined: return QStringLiteral("UserDefined");
    // The default also silences the usual compiler warning about an unhandled enumerator, so a new
    // group without a case gets the fallback text unnoticed.
    default: break;
    }
    return QStringLiteral("InvalidDataGroupEnum");
}

} // namespace DataParameter
} // namespace ZData
