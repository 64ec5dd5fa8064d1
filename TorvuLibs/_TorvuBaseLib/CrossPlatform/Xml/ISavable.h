#pragma once

class QDomElement;

// A persistent object of the experiment document: it writes itself into, and
// restores itself from, the element its owner sets aside for it.
class ISavable
{
public:
    virtual ~ISavable() = default;
    virtual void Save(QDomElement& element) = 0;
    virtual void Open(QDomElement& element) = 0;
};
