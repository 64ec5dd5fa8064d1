/*
 * Holds the single definition of the shared default-constructed null id.
 */
#include "Identifiers/ExperimentUID.h"

const ExperimentUID ExperimentUID::Null;
