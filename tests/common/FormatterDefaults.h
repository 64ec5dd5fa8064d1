#pragma once

namespace OstranaTest {

// Installs the name formats the application sets at start-up
// ("%1 (%2)", "%1, Ch %2" ...).
void InstallNameFormats();

// Puts the application into the state its start-up leaves in English:
// the locale record (decimal point ".", group separator ",", date order
// m_d_yyyy with "/", time separators ":", 12-hour clock, European digits,
// language "enu"), the number formatter's signs, exponent formats and
// non-numeric texts, the date-time patterns built from them, the English
// day and month names with am/pm, and the name formats. Call it in SetUp of
// every test that formats or parses, and again after changing any of them.
void InstallFormatterDefaults();

} // namespace OstranaTest
