/*
 * Defines the static list of preferred languages that the fixture's reader returns.
 */
#include "LocaleFixture.h"

QStringList LocaleFixture::sPreferred;
