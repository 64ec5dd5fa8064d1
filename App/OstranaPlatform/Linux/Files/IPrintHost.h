#pragma once

#include <string>

// The program's printing of HTML text, installed into FileAdapter; returns
// once the document has started loading, the outcome is not reported.
class IPrintHost
{
public:
    virtual ~IPrintHost() = default;

    virtual void printDocument(const std::string& html) = 0;
};
