#pragma once

#include <QPair>
#include <QString>
#include <vector>

// (text, integer) pairs in the order added.
class NameValuePairVector : public std::vector<QPair<QString, int>>
{
public:
    void AddItem(const QString& name, int value) { push_back(qMakePair(name, value)); }
};
