#pragma once

#include <functional>

// Runs work on the application's (GUI) thread and returns when it has run:
// directly when already there, otherwise through a blocking queued call.
// False, and nothing run, without an application object.
bool RunOnGuiThread(const std::function<void()>& work);
