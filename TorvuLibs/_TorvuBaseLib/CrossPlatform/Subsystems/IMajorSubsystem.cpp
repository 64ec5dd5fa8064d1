/*
 * Defines the virtual destructor out of line, giving the class one home.
 */
#include "Subsystems/IMajorSubsystem.h"

IMajorSubsystem::~IMajorSubsystem() = default;
