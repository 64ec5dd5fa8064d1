#pragma once

#include <exception>

// Thrown to abandon a long task; the task's owner catches it, restores its
// state and throws a fresh one to its own caller.
class ProgressCancelException : public std::exception
{
public:
    const char* what() const noexcept override { return "ProgressCancelException"; }
};
