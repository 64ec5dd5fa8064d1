/*
 * Finds, reads and appends single named members of RapidJSON objects. Lookups go through
 * FindMember, which turns a null name or a value that is no object into a plain miss, and the
 * typed reads test the JSON type before they touch the value. The Get functions leave their output
 * alone on a miss, while the Read functions return a default and report through an optional flag.
 * The named writes end in Append, which moves the finished value into the object; names and texts
 * are copied into the allocator passed in, so that pool has to live as long as the object.
 */
#include "JSON/JSONHelper.h"

#include "Formatting/ZNumberFormatter.h"

#include <QByteArray>

#include <cmath>
#include <cstring>
#include <limits>

namespace JSONHelper {

namespace {

// Common end of the scalar reads. The flag is written on a miss too, so a caller need not
// initialise it. The value argument is evaluated before the call, hence the placeholder such as 0
// that callers pass when used is false.
template <typename T>
T Answer(bool used, T value, T defaultValue, bool* found)
{
    if (found != nullptr)
        *found = used;
    return used ? value : defaultValue;
}

// Truncated toward zero; past the 32-bit range the nearest end, no number 0.
int TruncateToInt(double value)
{
    // NaN fails both range tests below, and casting it to int is undefined.
    if (std::isnan(value))
        return 0;
    // The ends are tested before the cast because converting an out-of-range double to int is
    // undefined. 3e9 gives 2147483647, while -2.9 passes both tests and gives -2.
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(std::trunc(value));
}

// The allocator overload copies the characters, so the caller's name buffer may go away after the
// write.
rapidjson::Value Name(const char* name, Allocator& allocator)
{
    return rapidjson::Value(name, static_cast<rapidjson::SizeType>(std::strlen(name)), allocator);
}

void Append(rapidjson::Value& object, const char* name, rapidjson::Value& value, Allocator& allocator)
{
    rapidjson::Value key = Name(name, allocator);
    // AddMember moves key and value, leaving both null, and requires object to be a JSON object.
    // Writing "a" twice leaves two members of that name.
    object.AddMember(key, value, allocator);
}

} // namespace

const rapidjson::Value* FindMember(const rapidjson::Value& object, const char* name)
{
    // RapidJSON's own lookup asserts on a value that is not an object, so this test has to come
    // first.
    if (!object.IsObject() || name == nullptr)
        return nullptr;
    const auto it = object.FindMember(name);
    // The pointer leads into the object's member storage; adding or removing members can
    // invalidate it.
    return it == object.MemberEnd() ? nullptr : &it->value;
}

rapidjson::Value* FindMember(rapidjson::Value& object, const char* name)
{
    // Casting const away is sound here because the object came in as non-const.
    return const_cast<rapidjson::Value*>(FindMember(static_cast<const rapidjson::Value&>(object), name));
}

const rapidjson::Value* FindPresent(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* v = FindMember(object, name);
    return v != nullptr && !v->IsNull() ? v : nullptr;
}

rapidjson::Value* FindPresent(rapidjson::Value& object, const char* name)
{
    rapidjson::Value* v = FindMember(object, name);
    return v != nullptr && !v->IsNull() ? v : nullptr;
}

// An empty array still counts as found: [] gives a pointer, not null.
const rapidjson::Value* FindArray(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* v = FindMember(object, name);
    return v != nullptr && v->IsArray() ? v : nullptr;
}

rapidjson::Value* FindArray(rapidjson::Value& object, const char* name)
{
    rapidjson::Value* v = FindMember(object, name);
    return v != nullptr && v->IsArray() ? v : nullptr;
}

const rapidjson::Value* FindObject(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* v = FindMember(object, name);
    return v != nullptr && v->IsObject() ? v : nullptr;
}

rapidjson::Value* FindObject(rapidjson::Value& object, const char* name)
{
    rapidjson::Value* v = FindMember(object, name);
    return v != nullptr && v->IsObject() ? v : nullptr;
}

const rapidjson::Value* FindString(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* v = FindMember(object, name);
    return v != nullptr && v->IsString() ? v : nullptr;
}

bool GetBool(const rapidjson::Value& object, const char* name, bool& out)
{
    const rapidjson::Value* v = FindMember(object, name);
    if (v == nullptr || !v->IsBool())
        return false;
    out = v->GetBool();
    return true;
}

bool GetInt(const rapidjson::Value& object, const char* name, int& out)
{
    const rapidjson::Value* v = FindMember(object, name);
    // IsInt holds only for integers that fit a signed 32-bit int, so 3000000000 and 5.0 are both
    // misses.
    if (v == nullptr || !v->IsInt())
        return false;
    out = v->GetInt();
    return true;
}

bool GetNumber(const rapidjson::Value& object, const char* name, double& out)
{
    const rapidjson::Value* v = FindMember(object, name);
    if (v == nullptr || !v->IsNumber())
        return false;
    // Integers beyond 2^53 can lose their low digits in this conversion.
    out = v->GetDouble();
    return true;
}

bool GetString(const rapidjson::Value& object, const char* name, std::string& out)
{
    const rapidjson::Value* v = FindString(object, name);
    if (v == nullptr)
        return false;
    // The explicit length keeps zero bytes inside the text, where a plain C string assignment
    // would stop.
    out.assign(v->GetString(), v->GetStringLength());
    return true;
}

bool GetQString(const rapidjson::Value& object, const char* name, QString& out)
{
    const rapidjson::Value* v = FindString(object, name);
    if (v == nullptr)
        return false;
    out = ToQString(*v);
    return true;
}

QString ToQString(const rapidjson::Value& value)
{
    if (!value.IsString())
        return QString();
    return QString::fromUtf8(value.GetString(), static_cast<int>(value.GetStringLength()));
}

bool ReadBool(const rapidjson::Value& object, const char* name, bool defaultValue, bool* found)
{
    const rapidjson::Value* v = FindMember(object, name);
    const bool used = v != nullptr && v->IsBool();
    // The used && guard keeps GetBool from being called on a missing member or another type.
    return Answer(used, used && v->GetBool(), defaultValue, found);
}

int ReadInt(const rapidjson::Value& object, const char* name, int defaultValue, bool* found)
{
    const rapidjson::Value* v = FindMember(object, name);
    const bool used = v != nullptr && v->IsInt();
    return Answer(used, used ? v->GetInt() : 0, defaultValue, found);
}

int ReadIntEx(const rapidjson::Value& object, const char* name, int defaultValue, bool* found)
{
    const rapidjson::Value* v = FindMember(object, name);
    if (v != nullptr && v->IsInt())
        return Answer(true, v->GetInt(), defaultValue, found);
    if (v != nullptr && v->IsString()) {
        const QString text = QString::fromUtf8(v->GetString(), static_cast<int>(v->GetStringLength()));
        // A string counts as found whatever it holds. A parse result of 12.7 gives 12, and a NaN
        // gives 0 with the flag true, not the default.
        return Answer(true, TruncateToInt(ZNumberFormatter::StringToNumber(text)), defaultValue, found);
    }
    return Answer(false, 0, defaultValue, found);
}

// Used by the tests; nothing in the core calls it.
unsigned int ReadUint(const rapidjson::Value& object, const char* name, unsigned int defaultValue, bool* found)
{
    const rapidjson::Value* v = FindMember(object, name);
    const bool used = v != nullptr && v->IsUint();
    return Answer(used, used ? v->GetUint() : 0u, defaultValue, found);
}

// Strict about the type: a member written as 5 is an integer to RapidJSON and gives the default
// here, while ReadNumber accepts it.
double ReadDouble(const rapidjson::Value& object, const char* name, double defaultValue, bool* found)
{
    const rapidjson::Value* v = FindMember(object, name);
    const bool used = v != nullptr && v->IsDouble();
    return Answer(used, used ? v->GetDouble() : 0.0, defaultValue, found);
}

double ReadNumber(const rapidjson::Value& object, const char* name, double defaultValue, bool* found)
{
    const rapidjson::Value* v = FindMember(object, name);
    const bool used = v != nullptr && v->IsNumber();
    return Answer(used, used ? v->GetDouble() : 0.0, defaultValue, found);
}

std::string ReadString(const rapidjson::Value& object, const char* name, const std::string& defaultValue,
                       bool* found)
{
    const rapidjson::Value* v = FindMember(object, name);
    const bool used = v != nullptr && v->IsString();
    // Answer would need a text built for both outcomes; setting the flag here lets the conditional
    // below build only the one returned.
    if (found != nullptr)
        *found = used;
    return used ? std::string(v->GetString(), v->GetStringLength()) : defaultValue;
}

QString ReadQString(const rapidjson::Value& object, const char* name, const QString& defaultValue, bool* found)
{
    const rapidjson::Value* v = FindMember(object, name);
    const bool used = v != nullptr && v->IsString();
    if (found != nullptr)
        *found = used;
    return used ? QString::fromUtf8(v->GetString(), static_cast<int>(v->GetStringLength())) : defaultValue;
}

void WriteBool(rapidjson::Value& object, const char* name, bool value, Allocator& allocator)
{
    rapidjson::Value v(value);
    Append(object, name, v, allocator);
}

void WriteInt(rapidjson::Value& object, const char* name, int value, Allocator& allocator)
{
    rapidjson::Value v(value);
    Append(object, name, v, allocator);
}

void WriteUint(rapidjson::Value& object, const char* name, unsigned int value, Allocator& allocator)
{
    rapidjson::Value v(value);
    Append(object, name, v, allocator);
}

// 5.0 is stored as a double, so ReadDouble finds it again and ReadInt does not.
void WriteDouble(rapidjson::Value& object, const char* name, double value, Allocator& allocator)
{
    rapidjson::Value v(value);
    Append(object, name, v, allocator);
}

void WriteString(rapidjson::Value& object, const char* name, const std::string& value, Allocator& allocator)
{
    const char* text = value.c_str();
    // The length stops at the first zero byte, so a text with one inside is read back shortened.
    rapidjson::Value v(text, static_cast<rapidjson::SizeType>(std::strlen(text)), allocator);
    Append(object, name, v, allocator);
}

void WriteQString(rapidjson::Value& object, const char* name, const QString& value, Allocator& allocator)
{
    // Up to the first NUL, as WriteString takes it; copied once, into the
    // document. Short ASCII texts (names, ids, numbers) skip the UTF-8 copy.
    constexpr int kShort = 64;
    const int n = value.size();
    // A text of exactly 64 characters still fits, because the length is passed on separately and
    // no terminator is stored.
    if (n <= kShort) {
        char bytes[kShort];
        const QChar* in = value.constData();
        int i = 0;
        while (i < n && in[i].unicode() != 0 && in[i].unicode() < 0x80) {
            bytes[i] = char(in[i].unicode());
            ++i;
        }
        // Stopping at the end or at a NUL means that all characters taken were ASCII, whose UTF-8
        // bytes equal their code units. For "café" the loop stops at i = 3 on a non-ASCII
        // character, and the partial copy is dropped for the full conversion below. An empty text
        // passes with i = 0.
        if (i == n || in[i].unicode() == 0) {
            rapidjson::Value v(bytes, static_cast<rapidjson::SizeType>(i), allocator);
            Append(object, name, v, allocator);
            return;
        }
    }
    const QByteArray utf8 = value.toUtf8();
    const char* text = utf8.constData();
    rapidjson::Value v(text, static_cast<rapidjson::SizeType>(std::strlen(text)), allocator);
    Append(object, name, v, allocator);
}

// Only the value itself is moved, not deep-copied, so any pool its contents live in must outlast
// the object.
void WriteJSONValue(rapidjson::Value& object, const char* name, rapidjson::Value& value, Allocator& allocator)
{
    Append(object, name, value, allocator);
}

void AppendQStringToArray(rapidjson::Value& array, const QString& value, Allocator& allocator)
{
    const QByteArray utf8 = value.toUtf8();
    // Takes the full byte count, so zero bytes are kept here, unlike in WriteQString. The array
    // argument must already be a JSON array.
    rapidjson::Value v(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()), allocator);
    array.PushBack(v, allocator);
}

} // namespace JSONHelper
