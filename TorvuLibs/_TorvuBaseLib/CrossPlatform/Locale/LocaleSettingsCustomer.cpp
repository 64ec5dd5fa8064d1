/*
 * Gives the locale listener interface its out-of-line virtual destructor.
 */
#include "Locale/LocaleSettingsCustomer.h"

LocaleSettingsCustomer::~LocaleSettingsCustomer() = default;
