/*
 * Defines the shared workspace pointer, which is null until one is registered.
 */
#include "Progress/IWorkspace.h"

IWorkspace* IWorkspace::sInstance = nullptr;

IWorkspace::~IWorkspace() = default;
