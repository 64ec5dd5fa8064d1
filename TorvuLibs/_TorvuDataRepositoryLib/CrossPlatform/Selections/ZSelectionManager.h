#pragma once

class QDomElement;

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

    // The manager's content inside the experiment document's "SelectionManager" element.
    // It holds no selections yet, so the element stays empty and opening reads nothing.
    void Save(QDomElement& element);
    void Open(QDomElement& element);

private:
    ZSelectionManager() = default;
    ~ZSelectionManager() = default;

    static ZSelectionManager* sInstance;
};
