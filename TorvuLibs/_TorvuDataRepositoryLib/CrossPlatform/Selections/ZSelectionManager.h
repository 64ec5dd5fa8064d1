#pragma once

// The owner of the selection scopes and sets of the open experiment.
class ZSelectionManager
{
public:
    // Creates the manager unless it exists.
    static void Initialize();
    // The manager, created on first use.
    static ZSelectionManager* Instance();
    // Destroys the manager.
    static void Shutdown();

    // Forgets every selection scope and set.
    void Reset();

private:
    ZSelectionManager() = default;
    ~ZSelectionManager() = default;

    static ZSelectionManager* sInstance;
};
