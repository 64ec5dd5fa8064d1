#pragma once

#include "util/RapidJSONHeaders.h"

#include <string>

// Reading JSON from outside: page requests, settings files, dictionaries. The
// parse is iterative, so deep nesting costs heap instead of stack.
namespace JSONText {

// False when the text is not one JSON value.
bool Parse(rapidjson::Document& document, const std::string& text);

// The member's string, or empty text when the root is no object or the member
// is missing or no string.
std::string StringMember(const rapidjson::Value& object, const char* name);

// The member when the root is an object that has it; else null.
const rapidjson::Value* FindMember(const rapidjson::Value& object, const char* name);

} // namespace JSONText
