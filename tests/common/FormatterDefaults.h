#pragma once

namespace OstranaTest {

// Installs the name formats the application sets at start-up
// ("%1 (%2)", "%1, Ch %2" ...).
void InstallNameFormats();

} // namespace OstranaTest
