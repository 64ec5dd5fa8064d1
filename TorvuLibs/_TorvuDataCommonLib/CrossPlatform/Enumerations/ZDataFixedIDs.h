#pragma once

#include "Identifiers/ExperimentUID.h"

// Well-known identifiers shared by the repository, calculator, hardware and
// application layers. They appear in experiment files and never change.
namespace ZData {

extern const ExperimentUID NullDataSourceID;
extern const ExperimentUID NullSetID;
extern const ExperimentUID NullUniqueID;
extern const ExperimentUID NullUniqueGroupID;
extern const ExperimentUID NullSelectionID;
extern const ExperimentUID NullSelectionScopeID;
extern const ExperimentUID MasterWavelengthMeasurementID;
extern const ExperimentUID MasterIndexSourceID;
extern const ExperimentUID MasterFrequencySourceID;
extern const ExperimentUID UseCurrentSourceID;
extern const ExperimentUID InvalidSetID;
extern const ExperimentUID LatestDataSet;
extern const ExperimentUID AutoSetID;
extern const ExperimentUID IndexSetID;
extern const ExperimentUID FrequencySetID;
extern const ExperimentUID ReplaySetID;
extern const ExperimentUID RunParamReferenceDataSetID;
extern const ExperimentUID TrialParamReferenceDataSetID;

// Absolute tolerance of value comparisons.
constexpr double MaxMeasurementEpsilon = 1e-9;
// The finest difference between two measured values.
constexpr double MaxMeasurementResolution = 1e-8;
// The latest time a value can have: the largest double.
constexpr double MaxTimeValue = 1.7976931348623157e308;

} // namespace ZData
