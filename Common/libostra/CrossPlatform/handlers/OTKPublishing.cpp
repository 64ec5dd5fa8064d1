/*
 * Helpers for reading and changing RapidJSON values and for turning text into numbers or UTF-8
 * while an experiment is published. The readers build on Member, which turns a wrong type or a
 * missing name into null, so their callers need no checks of their own. NullNonFiniteNumbers has
 * to run on a finished tree before it is written.
 */
#include "handlers/OTKPublishing.h"

#include <climits>
#include <cmath>
#include <vector>

namespace OTKPublishing {

// The type check comes first because RapidJSON's FindMember requires an object. The pointer leads
// into the object itself and may dangle once members are added or removed.
rapidjson::Value* Member(rapidjson::Value& object, const char* name)
{
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

const rapidjson::Value* Member(const rapidjson::Value& object, const char* name)
{
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// Leaves value untouched on failure, so a caller's default survives. A number stored as a double,
// such as 3.0, does not count as an integer.
bool IntMember(const rapidjson::Value& object, const char* name, int& value)
{
    const rapidjson::Value* member = Member(object, name);
    if (member == nullptr || !member->IsInt())
        return false;
    value = member->GetInt();
    return true;
}

bool IsTrue(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* member = Member(object, name);
    return member != nullptr && member->IsBool() && member->GetBool();
}

void SetInt(rapidjson::Value& object, const char* name, int value, Allocator& allocator)
{
    if (rapidjson::Value* member = Member(object, name)) {
        member->SetInt(value);
        return;
    }
    // The name is copied into the allocator, so the caller's text need not outlive the object.
    object.AddMember(rapidjson::Value(name, allocator), rapidjson::Value(value), allocator);
}

int Atoi(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Capping after each digit keeps the next multiplication within long long. The cap is one
        // above INT_MAX so that "-2147483648" still yields INT_MIN, while "2147483648" ends as
        // INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

std::string WithoutFirstHash(const std::string& utf8)
{
    std::string text = utf8;
    const size_t hash = text.find('#');
    if (hash != std::string::npos)
        text.erase(hash, 1);
    return text;
}

// "#12" gives 12, but "##5" gives 0, because the second hash stays and stops Atoi before any
// digit.
int NumberWithoutHash(const std::string& utf8)
{
    return Atoi(WithoutFirstHash(utf8).c_str());
}

std::string Utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void NullNonFiniteNumbers(rapidjson::Value& root)
{
    // A walk of our own: a file's nesting is shallow, but no recursion is needed.
    std::vector<rapidjson::Value*> pending{&root};
    while (!pending.empty()) {
        rapidjson::Value* value = pending.back();
        // The pointers on the stack stay valid because the walk replaces numbers in place and
        // never resizes an object or array.
        pending.pop_back();
        if (value->IsDouble()) {
            if (!std::isfinite(value->GetDouble()))
                value->SetNull();
        } else if (value->IsObject()) {
            for (auto it = value->MemberBegin(); it != value->MemberEnd(); ++it)
                pending.push_back(&it->value);
        } else if (value->IsArray()) {
            for (auto it = value->Begin(); it != value->End(); ++it)
                pending.push_back(it);
        }
    }
}

} // namespace OTKPublishing
