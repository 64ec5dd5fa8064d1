#pragma once

#include <QString>
#include <functional>

namespace OstranaTest {

// Pins time zone and locale and points HOME and XDG folders at a private
// temporary folder, before the application object exists.
void PrepareEnvironment();

// The per-process temporary folder PrepareEnvironment created.
QString TempRoot();

// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

} // namespace OstranaTest
