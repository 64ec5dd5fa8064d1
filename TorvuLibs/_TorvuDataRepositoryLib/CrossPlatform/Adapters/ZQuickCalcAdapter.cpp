/*
 * Puts a calculation between the adapters upstream and whoever reads the dependent values. A read
 * lets the base class fetch the value and then runs it through the processor held by the adapter;
 * an edit runs the value through the same processor's inverse and hands it to the upstream editor,
 * so upstream keeps uncalculated values. The type and the processor change together, whether set
 * by constructor, parameter or saved element. Separately, static formats shared by all adapters
 * turn a name or unit into that of the calculated result.
 */
#include "Adapters/ZQuickCalcAdapter.h"

#include "Adapters/ZQuickCalcProcessor.h"
#include "Values/ZDataValue.h"

#include <QDomElement>

using ZData::DataError;
using ZData::QuickCalcType;

// Keyed by the type's integer and shared by all adapters, so a changed format shows in the next
// name built for any of them.
QMap<int, QString> ZQuickCalcAdapter::sFormats;
QString ZQuickCalcAdapter::sUnitCharsRequiringDelimiter;
QString ZQuickCalcAdapter::sUnitDelimiterFormat;

namespace {

const QString kQuickCalcType = QStringLiteral("QuickCalcType");

// One processor serves every adapter without a valid type. Its address doubles as the ownership
// mark: a processor at any other address belongs to the adapter holding it.
ZQuickCalcProcessor* DoNothingProcessor()
{
    static ZQuickCalcProcessor processor;
    return &processor;
}

// The format with every "%1" replaced by the name. Only ASCII digits make the
// number of a place marker: QString::arg would also count a superscript two
// and read "%1²" as marker 12, leaving the format unfilled.
QString Fill(const QString& format, const QString& name)
{
    QString result;
    result.reserve(format.size() + name.size());
    const int n = format.size();
    int i = 0;
    while (i < n) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%')) {
            // j runs past all the digits after the percent sign, so the whole number is judged and
            // not just its first digit. With the name x, "%1²" stops at the superscript and gives
            // "x²", while "%10" is copied unchanged.
            int j = i + 1;
            while (j < n && format.at(j) >= QLatin1Char('0') && format.at(j) <= QLatin1Char('9'))
                ++j;
            if (j == i + 2 && format.at(i + 1) == QLatin1Char('1')) {
                // The name goes to the result and is not scanned again, so a "%1" inside the name
                // itself stays as it is.
                result += name;
                i = j;
                continue;
            }
            // Any other marker is copied with its digits. A lone percent sign has j at i + 1, so
            // one character is copied and the loop still moves on.
            result += format.midRef(i, j - i);
            i = j;
            continue;
        }
        result += c;
        ++i;
    }
    return result;
}

// One listed character anywhere in the name is enough. An empty list never asks for a delimiter.
bool NeedsDelimiter(const QString& name, const QString& chars)
{
    for (const QChar c : chars)
        if (name.contains(c))
            return true;
    return false;
}

} // namespace

// The type -1 matches no case of CreateProcessor, so it agrees with the shared processor set here.
ZQuickCalcAdapter::ZQuickCalcAdapter()
    : ZDataAdapter(kDefaultRank), mProcessor(DoNothingProcessor()), mType(QuickCalcType::Enum(-1))
{
}

ZQuickCalcAdapter::ZQuickCalcAdapter(unsigned int rank, QuickCalcType::Enum type)
    : ZDataAdapter(rank), mProcessor(CreateProcessor(type)), mType(type)
{
}

ZQuickCalcAdapter::~ZQuickCalcAdapter()
{
    // The shared processor is a static object, not made with new, and other adapters may still
    // point at it, so it must not be deleted.
    if (mProcessor != DoNothingProcessor())
        delete mProcessor;
}

// The caller owns what it gets unless it is the shared processor, so compare with
// DoNothingProcessor() before deleting. A new type needs its case here, or its values go to the
// shared processor.
ZQuickCalcProcessor* ZQuickCalcAdapter::CreateProcessor(QuickCalcType::Enum type)
{
    switch (type) {
    case QuickCalcType::Squared: return new ZQuickCalcSquaredProcessor();
    case QuickCalcType::Cubed: return new ZQuickCalcCubedProcessor();
    case QuickCalcType::Sqrt: return new ZQuickCalcSqrtProcessor();
    case QuickCalcType::Inverse: return new ZQuickCalcInverseProcessor();
    case QuickCalcType::InverseSq: return new ZQuickCalcInverseSqProcessor();
    case QuickCalcType::Negate: return new ZQuickCalcNegateProcessor();
    case QuickCalcType::NaturalLog: return new ZQuickCalcNaturalLogProcessor();
    default: return DoNothingProcessor();
    }
}

// The new processor is in place before the old one is deleted, so mProcessor never points at a
// deleted object. Changing from one invalid type to another keeps the shared processor.
void ZQuickCalcAdapter::SetType(QuickCalcType::Enum type)
{
    ZQuickCalcProcessor* old = mProcessor;
    mProcessor = CreateProcessor(type);
    mType = type;
    if (old != DoNothingProcessor())
        delete old;
}

// ---- names ----

QString ZQuickCalcAdapter::FormatQuickCalcName(QuickCalcType::Enum type, const QString& name, bool isUnit)
{
    // These units are settled before any format is looked up. An empty unit stays empty, otherwise
    // a format such as "%1²" would leave a bare "²".
    if (isUnit) {
        if (type == QuickCalcType::NaturalLog)
            return QString();
        if (type == QuickCalcType::Negate || name.isEmpty())
            return name;
    }
    // A type with no format set gives the name back unchanged.
    const auto format = sFormats.constFind(int(type));
    if (format == sFormats.constEnd())
        return name;
    // The delimiter goes on first, so the calculation applies to the whole unit: with "/" listed,
    // delimiter format "(%1)" and type format "%1²", "m/s" becomes "(m/s)" and then "(m/s)²".
    if (isUnit && NeedsDelimiter(name, sUnitCharsRequiringDelimiter))
        return Fill(*format, Fill(sUnitDelimiterFormat, name));
    return Fill(*format, name);
}

void ZQuickCalcAdapter::SetQuickCalcFormat(QuickCalcType::Enum type, const QString& format)
{
    if (format.isEmpty())
        sFormats.remove(int(type));
    else
        sFormats.insert(int(type), format);
}

void ZQuickCalcAdapter::SetUnitCharsRequiringDelimiter(const QString& chars) { sUnitCharsRequiringDelimiter = chars; }

// The format needs a "%1", since Fill puts the unit nowhere else.
void ZQuickCalcAdapter::SetUnitDelimiterFormatString(const QString& format) { sUnitDelimiterFormat = format; }

// ---- reads ----

DataError::Enum ZQuickCalcAdapter::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    // The processor runs only on a value that was read. Its answer then becomes the result, so a
    // successful upstream read can still end in an error; the other single reads work the same
    // way.
    const DataError::Enum result = ZDataAdapter::GetDataAtIndex(index, value);
    return result == DataError::NoError ? mProcessor->ProcessData(value) : result;
}

DataError::Enum ZQuickCalcAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                       QVector<ZDataValue>& values)
{
    const DataError::Enum result = ZDataAdapter::GetDataRangeAtIndex(first, count, values);
    if (result != DataError::NoError)
        return result;
    // What the processor answers is not the range's result.
    for (ZDataValue& v : values)
        mProcessor->ProcessData(v);
    return DataError::NoError;
}

DataError::Enum ZQuickCalcAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                           ZDataValue& value)
{
    // The lookup uses x as given, because the calculation touches dependent values only; index
    // stays as the base class set it.
    const DataError::Enum result = ZDataAdapter::GetDataByIndependentVar(x, index, value);
    return result == DataError::NoError ? mProcessor->ProcessData(value) : result;
}

DataError::Enum ZQuickCalcAdapter::GetCurrentDataValue(ZDataValue& value)
{
    const DataError::Enum result = ZDataAdapter::GetCurrentDataValue(value);
    return result == DataError::NoError ? mProcessor->ProcessData(value) : result;
}

DataError::Enum ZQuickCalcAdapter::EvaluateAt(const ZDataValue& x, ZDataValue& value)
{
    const DataError::Enum result = ZDataAdapter::EvaluateAt(x, value);
    return result == DataError::NoError ? mProcessor->ProcessData(value) : result;
}

void ZQuickCalcAdapter::TransformAttributeValueOut(ZDataValue& value)
{
    ZDataAdapter::TransformAttributeValueOut(value);
    mProcessor->ProcessData(value);
}

// ---- edits ----

ZDataValue ZQuickCalcAdapter::Inverse(const ZDataValue& value) const
{
    // Works on a copy, so the caller's value keeps its calculated form.
    ZDataValue stored = value;
    mProcessor->ProcessInverseData(stored);
    return stored;
}

// Overwrites the caller's vector. Passing the same vector to a second edit would invert it twice:
// for Squared, 16 becomes 4 and then 2.
void ZQuickCalcAdapter::Inverse(QVector<ZDataValue>& values) const
{
    for (ZDataValue& v : values)
        mProcessor->ProcessInverseData(v);
}

DataError::Enum ZQuickCalcAdapter::SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                  const ZDataValue& dependent)
{
    // Each edit checks for an editor first; the independent value passes on unchanged.
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    return mUpstreamEditor->SetDataAtIndex(index, independent, Inverse(dependent));
}

DataError::Enum ZQuickCalcAdapter::SetDataByOrderedIndependentValue(const ZDataValue& independent,
                                                                    const ZDataValue& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    return mUpstreamEditor->SetDataByOrderedIndependentValue(independent, Inverse(dependent));
}

DataError::Enum ZQuickCalcAdapter::AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    return mUpstreamEditor->AppendDataValue(independent, Inverse(dependent));
}

DataError::Enum ZQuickCalcAdapter::AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent)
{
    // Checked before the inverse, so without a connection the caller's vector is left untouched.
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    Inverse(dependent);
    return mUpstreamEditor->AppendDataRange(independent, dependent);
}

DataError::Enum ZQuickCalcAdapter::InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                     const ZDataValue& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    return mUpstreamEditor->InsertDataAtIndex(index, independent, Inverse(dependent));
}

DataError::Enum ZQuickCalcAdapter::InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                          QVector<ZDataValue>& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    Inverse(dependent);
    return mUpstreamEditor->InsertDataRangeAtIndex(index, independent, dependent);
}

DataError::Enum ZQuickCalcAdapter::ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                     const ZDataValue& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    return mUpstreamEditor->ModifyDataAtIndex(index, independent, Inverse(dependent));
}

DataError::Enum ZQuickCalcAdapter::ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    Inverse(dependent);
    return mUpstreamEditor->ModifyDataRangeAtIndex(index, dependent);
}

DataError::Enum ZQuickCalcAdapter::ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                          QVector<ZDataValue>& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    Inverse(dependent);
    return mUpstreamEditor->ModifyDataRangeAtIndex(index, independent, dependent);
}

// ---- kind, token, persistence ----

ZDataAdapter* ZQuickCalcAdapter::CopyAdapter()
{
    // The constructor makes the copy its own processor, so neither adapter deletes the other's.
    // Only the rank and the type are handed over.
    return new ZQuickCalcAdapter(GetRank(), mProcessor->GetQuickCalcType());
}

ZAdapterToken ZQuickCalcAdapter::GetAdapterToken() const
{
    ZAdapterToken token = PlainAdapterToken(ZData::DataAdapterType::QuickCalc);
    // Puts the type in the token, so adapters that differ only in their calculation get different
    // tokens.
    token.mParameter1 = int(mType);
    return token;
}

// A value that can't be read as an integer becomes 0, which selects the shared processor.
void ZQuickCalcAdapter::SetAdapterParameter1(const QVariant& value) { SetType(QuickCalcType::Enum(value.toInt())); }

void ZQuickCalcAdapter::Save(QDomElement& element)
{
    ZDataAdapter::Save(element);
    element.setAttribute(kQuickCalcType, QString::number(int(mType)));
}

void ZQuickCalcAdapter::Open(QDomElement& element)
{
    ZDataAdapter::Open(element);
    // Going through SetType replaces the processor along with the type. A missing attribute reads
    // as 0, so the adapter then has no valid type, whatever it had before.
    SetType(QuickCalcType::Enum(element.attribute(kQuickCalcType).toInt()));
}
