#pragma once

#include <cstddef>
#include <string>

// A handler's methods are one table of rows whose first member, `name`, is
// the page's "method" text; the dispatch is a lookup in it.
template <typename Row, std::size_t N>
const Row* FindMethod(const Row (&table)[N], const std::string& method)
{
    for (const Row& row : table)
        if (method == row.name)
            return &row;
    return nullptr;
}
