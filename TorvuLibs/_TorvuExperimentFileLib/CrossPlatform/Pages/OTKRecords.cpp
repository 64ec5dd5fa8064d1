/*
 * Wraps compartment reads so that an absent compartment or a failed read comes back as an empty
 * optional, false, 0 or an empty text, and adds the text, number, file name and JSON helpers used
 * with them. The scalar readers share Fixed, while Text, Rect and Color read into their own record
 * types. Child and Image also note the compartment's last error beforehand and put it back through
 * Restore on failure, so that one bad record does not block its neighbours.
 */
#include "Pages/OTKRecords.h"

#include "Colors/ZColor.h"
#include "RecordFile/ZImage.h"
#include "RecordFile/ZString.h"

#include <QByteArray>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace OTKRecords {

namespace {

// A read that failed on its own leaves the compartment as it found it.
void Restore(Compartment* c, int before)
{
    // An error that was already blocking is not written back; the compartment then keeps what the
    // failed read left.
    if (!Compartment::IsBlocking(before))
        c->SetLastError(before);
}

template <typename T>
std::optional<T> Fixed(const ZCompartment& holder, short tag, int occurrence)
{
    Compartment* c = holder.GetCompartment();
    if (c == nullptr)
        return std::nullopt;
    T value{};
    // Status 0 is the one success; with any other the value is dropped, so callers supply their
    // own default through value_or.
    if (c->GetRecord(tag, &value, occurrence) != 0)
        return std::nullopt;
    return value;
}

} // namespace

bool Child(const ZCompartment& parent, short tag, ZCompartment& child, int occurrence)
{
    Compartment* c = parent.GetCompartment();
    if (c == nullptr)
        return false;
    // Must be taken before the fetch, which may change it.
    const int before = c->GetLastError();
    if (parent.GetChild(tag, child, occurrence) == 0)
        return true;
    Restore(c, before);
    return false;
}

std::optional<bool> Bool(const ZCompartment& c, short tag)
{
    return Fixed<bool>(c, tag, 1);
}

std::optional<int> Int(const ZCompartment& c, short tag, int occurrence)
{
    return Fixed<int>(c, tag, occurrence);
}

std::optional<unsigned int> UInt(const ZCompartment& c, short tag)
{
    return Fixed<unsigned int>(c, tag, 1);
}

std::optional<unsigned short> UShort(const ZCompartment& c, short tag)
{
    return Fixed<unsigned short>(c, tag, 1);
}

std::optional<double> Double(const ZCompartment& c, short tag, int occurrence)
{
    return Fixed<double>(c, tag, occurrence);
}

std::optional<QString> Text(const ZCompartment& holder, short tag)
{
    Compartment* c = holder.GetCompartment();
    ZString text;
    if (c == nullptr || c->GetRecord(tag, text) != 0)
        return std::nullopt;
    return text.mString;
}

std::optional<ZRect> Rect(const ZCompartment& holder, short tag)
{
    Compartment* c = holder.GetCompartment();
    ZRect rect;
    if (c == nullptr || c->GetRecord(tag, rect) != 0)
        return std::nullopt;
    return rect;
}

std::optional<ZColor> Color(const ZCompartment& holder, short tag)
{
    Compartment* c = holder.GetCompartment();
    ZColor color;
    if (c == nullptr || c->GetRecord(tag, color) != 0)
        return std::nullopt;
    return color;
}

bool Has(const ZCompartment& holder, short tag)
{
    Compartment* c = holder.GetCompartment();
    // Tells that a record is stored, not that it can be read.
    return c != nullptr && c->GetOccurrenceCount(tag) > 0;
}

std::string Image(const ZCompartment& holder, short tag)
{
    Compartment* c = holder.GetCompartment();
    if (c == nullptr)
        return std::string();
    const int before = c->GetLastError();
    // The image read answers the compartment's last error, also an earlier
    // one: whether it read shows in the image and its file.
    ZImage* read = nullptr;
    c->GetRecord(tag, &read);
    // Takes ownership of the image the read handed out, so it is freed on each return; the path is
    // copied out first.
    std::unique_ptr<ZImage> image(read);
    if (image == nullptr || image->mImageFilePath.mString.isEmpty()) {
        Restore(c, before);
        return std::string();
    }
    return Utf8(image->mImageFilePath.mString);
}

// Gives the smaller of the two counts: 5 announced with 3 stored gives 3, and 2 announced with 3
// stored gives 2. A negative count gives 0.
int Bounded(const ZCompartment& holder, short tag, long long count)
{
    Compartment* c = holder.GetCompartment();
    if (c == nullptr || count <= 0)
        return 0;
    const long long stored = c->GetOccurrenceCount(tag);
    return static_cast<int>(count < stored ? count : stored);
}

std::string Utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The explicit length keeps zero characters inside the text.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The text must be zero-terminated and not null. One sign is accepted, so "--5" gives 0.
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
        // Holding the value at 2147483648, one above INT_MAX, keeps the next multiplication within
        // long long and still lets a negative number reach INT_MIN. "-99999999999" gives INT_MIN,
        // "99999999999" INT_MAX.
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
    // Later marks stay: "#12#3" becomes "12#3".
    if (hash != std::string::npos)
        text.erase(hash, 1);
    return text;
}

QString WithoutFirstHash(const QString& text)
{
    QString result = text;
    const int hash = result.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        result.remove(hash, 1);
    return result;
}

int NumberWithoutHash(const std::string& utf8)
{
    // "#12" gives 12, while "A#7" becomes "A7" and gives 0.
    return Atoi(WithoutFirstHash(utf8).c_str());
}

int Truncated(double value)
{
    // Converting a double outside the int range is undefined, hence the test first. The bounds
    // apply before truncation: 2147483647.9 gives 2147483647, but 2147483648.0 gives 0.
    return std::isfinite(value) && value > INT_MIN - 1.0 && value < INT_MAX + 1.0 ? static_cast<int>(value) : 0;
}

rapidjson::Value Text(const std::string& utf8, Allocator& allocator)
{
    // Passing the allocator makes RapidJSON copy the characters, so the string may be a temporary,
    // as in the QString overload.
    return rapidjson::Value(utf8.c_str(), static_cast<rapidjson::SizeType>(utf8.size()), allocator);
}

rapidjson::Value Text(const QString& text, Allocator& allocator)
{
    return Text(Utf8(text), allocator);
}

std::string FreeFileName(const std::string& folder, const std::string& name,
                         const std::function<bool(const std::string&)>& exists)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::string();
    const size_t dot = name.rfind('.');
    // A leading dot starts no extension: ".png" turns into ".png-2", while "a.b.png" turns into
    // "a.b-2.png".
    const bool hasExtension = dot != std::string::npos && dot != 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    std::string candidate = name;
    // The image cache names its files by the address of their bytes, so two
    // images of one file can come out under one name.
    for (int n = 2; exists(folder + "/" + candidate); ++n) {
        // "-100000" is the last name tried; if that is taken too, the result is empty. Nothing is
        // created here, so asking again before the file exists gives the same name.
        if (n > 100000)
            return std::string();
        candidate = stem + "-" + std::to_string(n) + extension;
    }
    return candidate;
}

void NullNonFiniteNumbers(rapidjson::Value& root)
{
    // An explicit stack instead of recursion, so deep nesting does not use up the call stack. The
    // stored pointers stay valid because values are changed in place and no container grows or
    // shrinks.
    std::vector<rapidjson::Value*> pending{&root};
    while (!pending.empty()) {
        rapidjson::Value* value = pending.back();
        pending.pop_back();
        // Integers are always finite, so doubles are the one number kind to test.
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

std::string PrettyText(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    // RapidJSON's writer stops at a number that is not finite by default, so NullNonFiniteNumbers
    // belongs before this call.
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace OTKRecords
