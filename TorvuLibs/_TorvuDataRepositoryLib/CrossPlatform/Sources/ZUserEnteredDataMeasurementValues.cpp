/*
 * Decides whether a column of typed values counts as numbers or as text, keeps that verdict and
 * the displayed decimals current, and writes and reads the column's settings as XML. The searches
 * return the index of the first text that is no number and collect the most decimals on the way.
 * That position is kept in mFirstTextDataSetID and mFirstTextIndex, where a null id and -1 mean
 * that no text is known. The change handler uses it to search no more than it must, and compares
 * with mLastEvaluatedType to tell listeners of a switch. Open rebuilds this state from the loaded
 * sets and may rewrite their decimal separators first.
 */
#include "Sources/ZUserEnteredDataMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Enumerations/ZDataNotifications.h"
#include "Locale/ZLocaleSettings.h"
#include "Values/ZStringValue.h"
#include "Xml/DomUtils.h"

#include <QDomElement>

#include <algorithm>

namespace {

using Action = ZData::DataValueChangeAction;

const QString kDataType = QStringLiteral("UserDataType2");
const QString kBufferStorageType = QStringLiteral("UserBuffStorageType");
const QString kCreationFollowsRuns = QStringLiteral("DataSetCreationFollowsRuns");
const QString kDeletionFollowsRuns = QStringLiteral("DataSetDeletionFollowsRuns");
const QString kCopiesPrior = QStringLiteral("NewDataSetCopiesPriorDataSet");
const QString kAutoDetect = QStringLiteral("AutoDetectNumberFormat");
const QString kEvaluatedType = QStringLiteral("UserDataEvaluatedType");
const QString kNaturalType = QStringLiteral("UserDataNaturalIndType");
const QString kIndependentType = QStringLiteral("UserDataIndType");
const QString kDecimalSeparator = QStringLiteral("UEDDecimalSeparator");
const QString kOlderTracksRuns = QStringLiteral("DataSetsTrackRuns");

QString ApplicationDecimalPoint() { return ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint(); }

// The value's text; false for a value that holds nothing.
bool ValueText(ZDataSet* set, unsigned int index, QString& text)
{
    ZStringValue value;
    if (set->GetDataAtIndex(index, value) != ZData::DataError::NoError || value.IsEmpty())
        return false;
    text = value.GetText();
    // An empty text counts as nothing too, so blank cells never turn a numeric column into a text
    // column.
    return !text.isEmpty();
}

// Both outputs are reset first, so a caller never sees results of the text before. The null
// arguments are further results of the formatter that nobody here needs.
double Parse(const QString& text, const QString& decimalPoint, bool& error, int& decimals)
{
    error = false;
    decimals = 0;
    return ZNumberFormatter::StringToNumber(text, decimalPoint, &error, &decimals, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
}

// The index of the first value in first..last whose text does not parse as a
// number, or -1; maxDecimals grows to the most decimals among those that do.
template <typename ParseText>
int FirstUnreadableNumber(ZDataSet* set, unsigned int first, unsigned int last, int& maxDecimals, ParseText parse)
{
    // Callers pass unsigned bounds, so an empty range has to arrive as last < first and ends here
    // before the loop.
    if (!set || last < first)
        return -1;
    for (unsigned int i = first; i <= last; ++i) {
        QString text;
        if (ValueText(set, i, text)) {
            bool error = false;
            int decimals = 0;
            parse(text, error, decimals);
            if (error)
                return int(i);
            // The maximum is carried on from the caller's value, so one variable can collect over
            // several ranges or sets. After a hit it covers only the values before the returned
            // index, which is why it is not a full count then.
            maxDecimals = std::max(maxDecimals, decimals);
        }
        // last may be the largest index there is.
        if (i == last)
            break;
    }
    return -1;
}

} // namespace

// ---- searching for texts ----

int ZUserEnteredDataMeasurement::SearchForStringData(ZDataSet* set, unsigned int first, unsigned int last,
                                                     int& maxDecimals)
{
    // Fetched once and captured by the lambda, so every value of the range is read with the same
    // separator.
    const QString decimalPoint = ApplicationDecimalPoint();
    return FirstUnreadableNumber(set, first, last, maxDecimals, [&](const QString& text, bool& error, int& decimals) {
        Parse(text, decimalPoint, error, decimals);
    });
}

// Searches all sets but the skipped one and stops at the first hit; the returned index counts
// within foundSet. With no hit, foundSet is the null id and hadData still tells whether any
// searched set held values, which separates "all numbers" from "nothing there". Passing the null
// id as skip searches every set that has a real id.
int ZUserEnteredDataMeasurement::SearchForStringData(const ExperimentUID& skip, ExperimentUID& foundSet, bool& hadData,
                                                     int& maxDecimals)
{
    hadData = false;
    for (auto it = mDataSets.cbegin(); it != mDataSets.cend(); ++it) {
        ZDataSet* set = it.value();
        if (it.key() == skip)
            continue;
        // Tested before the call below, because size - 1 would wrap round to the largest unsigned
        // value for an empty set.
        const unsigned int size = set->GetDataSize();
        if (size == 0)
            continue;
        hadData = true;
        const int index = SearchForStringData(set, 0, size - 1, maxDecimals);
        if (index >= 0) {
            foundSet = it.key();
            return index;
        }
    }
    foundSet = ZData::NullSetID;
    return -1;
}

int ZUserEnteredDataMeasurement::SearchForStringData(ZDataSet* set, unsigned int first, unsigned int last,
                                                     int& maxDecimals, QString& separator)
{
    // The separator is both input and result. While it is empty each text is tested for one, and
    // the first text that shows one settles it for all later texts. With 12, then 1,5, then 2.5,
    // the first leaves it empty, the second sets the comma, and the third is read with the comma.
    return FirstUnreadableNumber(set, first, last, maxDecimals, [&](const QString& text, bool& error, int& decimals) {
        if (!separator.isEmpty())
            Parse(text, separator, error, decimals);
        else
            TestDecimalSeparator(text, separator, error, decimals);
    });
}

void ZUserEnteredDataMeasurement::TestDecimalSeparator(const QString& text, QString& separator, bool& error,
                                                       int& decimals)
{
    // The order matters: a text that reads as a number with several candidates takes the first, so
    // the point wins over the comma. The last candidate is the Arabic decimal separator.
    static const QString candidates[] = {QStringLiteral("."), QStringLiteral(","), QString(QChar(0x066B))};
    error = true;
    for (const QString& candidate : candidates) {
        Parse(text, candidate, error, decimals);
        if (error)
            continue;
        // A whole number such as 12 parses without showing which separator is in use. The
        // separator then stays as it was, and a later text can still decide it.
        if (text.contains(candidate))
            separator = candidate;
        return;
    }
}

int ZUserEnteredDataMeasurement::ReplaceDecimalSeparator(ZDataSet* set, const QString& from, const QString& to,
                                                         int& maxDecimals)
{
    // An empty separator must not get further, since indexOf finds an empty string at position 0
    // of any text and every value would be rewritten.
    if (!set || from.isEmpty())
        return -1;
    int lastWritten = -1;
    const unsigned int size = set->GetDataSize();
    // The rewritten texts reach the files in one pass, not one each.
    struct Hold
    {
        // Tied to the scope, so the hold is released however the function is left. A return added
        // to the loop later needs no release of its own.
        explicit Hold(ZDataSet* held) : set(held) { set->HoldTextRewrites(true); }
        ~Hold() { set->HoldTextRewrites(false); }
        ZDataSet* set;
    } hold(set);
    for (unsigned int i = 0; i < size; ++i) {
        QString text;
        if (!ValueText(set, i, text))
            continue;
        const int position = text.indexOf(from);
        if (position < 0)
            continue;
        // A value is written back together with its independent value, so a row whose independent
        // value cannot be read is left as it is.
        ZDataValue independent;
        if (set->GetIndependentValueAtIndex(i, independent) != ZData::DataError::NoError)
            continue;
        QString rewritten = text;
        rewritten.replace(from, to);
        set->SetDataAtIndex(i, independent, ZStringValue(rewritten));
        // Counts the characters behind the separator in the old text: 3,14 has length 4 and the
        // comma at position 1, which gives 4 - 1 - 1 = 2 decimals.
        maxDecimals = std::max(maxDecimals, text.length() - position - 1);
        lastWritten = int(i);
    }
    return lastWritten;
}

// ---- the verdict while values change ----

void ZUserEnteredDataMeasurement::OnDataValuesHaveChanged(ZDataSet& set, ZData::ZDataChangedEventArgs& args)
{
    const quint32 action = args.mAction;
    const unsigned int start = args.mFirstIndex;
    const unsigned int end = args.mLastIndex;
    const ZData::DataType::Enum old = mLastEvaluatedType;
    int maxDecimals = 0;
    // Modified is kept apart from these two: a change in place can replace the known first text,
    // while added values can only bring a new one.
    const bool added = action == Action::Appended || action == Action::Inserted;

    if (mConfiguredDataType == ZData::DataType::Mixed) {
        // With no text known, the values outside the changed range are all numbers already, so
        // searching the range alone is enough.
        if ((added || action == Action::Modified) && mFirstTextDataSetID == ZData::NullSetID) {
            const int index = SearchForStringData(&set, start, end, maxDecimals);
            if (index >= 0) {
                mFirstTextDataSetID = set.GetSetID();
                mFirstTextIndex = index;
                // The position is stored before the event goes out, so a listener that asks back
                // meets the new state. The old type is compared because a column that was text
                // already has nothing to announce.
                if (old != ZData::DataType::Text)
                    RaiseDataTypeChangedEvent(old, ZData::DataType::Text);
                mLastEvaluatedType = GetDataType();
                return;
            }
            // Reached when the added values all read as numbers, for instance the first number
            // typed into a column that had no numeric verdict yet.
            if (old != ZData::DataType::Numeric && added)
                RaiseDataTypeChangedEvent(old, ZData::DataType::Numeric);
        } else if ((action == Action::Modified || action == Action::Deleted) && mFirstTextDataSetID == set.GetSetID()
                   && mFirstTextIndex >= 0 && unsigned(mFirstTextIndex) >= start && unsigned(mFirstTextIndex) <= end) {
            int index = -1;
            if (action == Action::Modified)
                index = SearchForStringData(&set, start, end, maxDecimals);
            // The known text lay in the changed range, so a new first text is looked for from near
            // to far: the range, what lies before it, what lies behind it, then the other sets.
            // For a change of 4..6 in a set of 10 values that is 4..6, 0..3 and 7..9. The tests on
            // start and size keep the unsigned subtractions from wrapping.
            const unsigned int size = set.GetDataSize();
            if (index < 0 && size > 0) {
                if (start > 0)
                    index = SearchForStringData(&set, 0, start - 1, maxDecimals);
                if (index < 0 && end < size - 1)
                    index = SearchForStringData(&set, end + 1, size - 1, maxDecimals);
            }
            if (index >= 0) {
                mFirstTextIndex = index;
            } else {
                ExperimentUID other;
                bool otherHadData = false;
                index = SearchForStringData(set.GetSetID(), other, otherHadData, maxDecimals);
                if (index >= 0) {
                    mFirstTextDataSetID = other;
                    mFirstTextIndex = index;
                } else {
                    mFirstTextDataSetID = ZData::NullSetID;
                    mFirstTextIndex = -1;
                    // A column that lost its last value did not become numeric, so the switch is
                    // announced only while some set still holds data.
                    if (set.GetDataSize() > 0 || otherHadData)
                        RaiseDataTypeChangedEvent(ZData::DataType::Text, ZData::DataType::Numeric);
                }
            }
        }
    }

    // More decimals than now shown can be applied at once. Fewer prove nothing, because other
    // values may still need the present precision: at precision 3, changing one value to 1.5 gives
    // maxDecimals 1, and only a search of all sets tells whether another value has three decimals.
    // The result is applied only if it differs, so no needless event is raised.
    if (mAutoDetectNumberFormat && GetDataType() == ZData::DataType::Numeric) {
        const int precision = mNumberFormatter.GetFixedPrecision();
        if (precision < maxDecimals) {
            ApplyFixedPrecision(maxDecimals);
        } else if (maxDecimals < precision) {
            ExperimentUID found;
            bool hadData = false;
            int most = 0;
            if (SearchForStringData(ZData::NullSetID, found, hadData, most) < 0 && most != precision)
                ApplyFixedPrecision(most);
        }
    }
    mLastEvaluatedType = GetDataType();
}

// Changes only the number of decimals and keeps the rest of the format. The new formatter is in
// place before the event is raised, and the event arguments are built only if someone listens.
void ZUserEnteredDataMeasurement::ApplyFixedPrecision(int precision)
{
    const ZNumberFormatter previous = mNumberFormatter;
    ZNumberFormatter next = previous;
    next.SetFixedPrecision(precision);
    mNumberFormatter = next;
    if (!DefaultNumberFormatterEvent.HasDelegates())
        return;
    ZData::ZNumberFormatterChangedEventArgs args(previous, next);
    RaiseDefaultNumberFormatterEvent(args);
}

// The switch for number-format detection of typed values; the page has not offered it, so the flag keeps its default.
void ZUserEnteredDataMeasurement::SetAutoDetectNumberFormat(bool on)
{
    if (on == mAutoDetectNumberFormat)
        return;
    mAutoDetectNumberFormat = on;
    if (!on)
        return;
    // Switching on sets the format at once from the values already typed. If one of them is text,
    // the flag stays on but the format is left alone.
    ExperimentUID found;
    bool hadData = false;
    int most = 0;
    if (SearchForStringData(ZData::NullSetID, found, hadData, most) >= 0)
        return;
    ZNumberFormatter previous;
    previous.SetNumericOutputFormatMode(1);
    previous.SetFixedPrecision(0);
    ZNumberFormatter next;
    next.SetNumericOutputFormatMode(1);
    next.SetFixedPrecision(most);
    mNumberFormatter = next;
    if (!DefaultNumberFormatterEvent.HasDelegates())
        return;
    ZData::ZNumberFormatterChangedEventArgs args(previous, next);
    RaiseDefaultNumberFormatterEvent(args);
}

// A query for the table tools; nothing asks it today.
bool ZUserEnteredDataMeasurement::HasMoreThanOneDataValue() const
{
    // Counted over all sets, so two sets of one value each give true. The 64-bit total keeps the
    // sum of the 32-bit sizes from overflowing.
    quint64 total = 0;
    for (ZDataSet* set : mDataSets)
        total += set->GetDataSize();
    return total > 1;
}

// ---- XML ----

void ZUserEnteredDataMeasurement::Save(QDomElement& element)
{
    ZDataMeasurement::Save(element);
    element.setAttribute(kDataType, int(mConfiguredDataType));
    // Written as unsigned, so a negative value goes out as a large number, -1 as 4294967295. Open
    // reads it with toUInt and casts back, and the two casts must stay a pair.
    element.setAttribute(kBufferStorageType, quint32(qint32(GetBufferStorageType())));
    DomUtils::WriteBool(element, kCreationFollowsRuns, mCreationFollowsRuns);
    DomUtils::WriteBool(element, kDeletionFollowsRuns, mDeletionFollowsRuns);
    DomUtils::WriteBool(element, kCopiesPrior, mNewSetCopiesPrior);
    DomUtils::WriteBool(element, kAutoDetect, mAutoDetectNumberFormat);
    const ZData::DataType::Enum evaluated = GetDataType();
    element.setAttribute(kEvaluatedType, int(evaluated));
    element.setAttribute(kNaturalType, int(mNaturalIndependentVariableType));
    element.setAttribute(kIndependentType, int(mIndependentVariableType));
    // The separator is stored only with a numeric verdict; Open compares it with the application's
    // own to see whether the texts need rewriting.
    if (evaluated == ZData::DataType::Numeric)
        element.setAttribute(kDecimalSeparator, ApplicationDecimalPoint());
}

void ZUserEnteredDataMeasurement::Open(QDomElement& element)
{
    ZDataMeasurement::Open(element);
    if (element.hasAttribute(kNaturalType))
        mNaturalIndependentVariableType = IndependentType(element.attribute(kNaturalType).toInt());
    if (element.hasAttribute(kIndependentType))
        mIndependentVariableType = IndependentType(element.attribute(kIndependentType).toInt());
    // An element without the type is read as Mixed, so its values decide between numbers and text.
    mConfiguredDataType = element.hasAttribute(kDataType) ? ZData::DataType::Enum(element.attribute(kDataType).toInt())
                                                          : ZData::DataType::Mixed;
    // New sets of a numeric column keep numeric storages.
    if (element.hasAttribute(kBufferStorageType)) {
        const qint32 stored = qint32(element.attribute(kBufferStorageType).toUInt());
        if (stored == ZData::BufferStorageType::Numeric || stored == ZData::BufferStorageType::String)
            mBufferStorageType = ZData::BufferStorageType::Enum(stored);
    }
    bool older = false;
    // One older attribute stands for all three flags. If it can be read, the separate attributes
    // are not looked at.
    if (DomUtils::ReadBool(element, kOlderTracksRuns, older)) {
        mCreationFollowsRuns = mDeletionFollowsRuns = mNewSetCopiesPrior = older;
    } else {
        mCreationFollowsRuns = mDeletionFollowsRuns = mNewSetCopiesPrior = false;
        DomUtils::ReadBool(element, kCreationFollowsRuns, mCreationFollowsRuns);
        DomUtils::ReadBool(element, kDeletionFollowsRuns, mDeletionFollowsRuns);
        DomUtils::ReadBool(element, kCopiesPrior, mNewSetCopiesPrior);
    }
    mAutoDetectNumberFormat = true;
    DomUtils::ReadBool(element, kAutoDetect, mAutoDetectNumberFormat);

    const QString decimalPoint = ApplicationDecimalPoint();
    const bool checking = element.hasAttribute(kEvaluatedType) && element.attribute(kEvaluatedType).toInt() == 1;
    QString savedSeparator;
    bool replace = false;
    // Without an application decimal point there is nothing to rewrite to:
    // dropping the saved separator would change every typed number.
    if (checking) {
        // The element names the separator its texts were typed with. Saved with a comma and opened
        // where the point is used, 3,14 becomes 3.14. If the attribute is missing the separator is
        // empty, and ReplaceDecimalSeparator then returns without touching a text.
        savedSeparator = element.attribute(kDecimalSeparator);
        replace = savedSeparator != decimalPoint && !decimalPoint.isEmpty();
    }

    unsigned int highest = 0;
    bool anySet = false;
    for (ZDataSet* set : mDataSets) {
        highest = anySet ? std::max(highest, set->GetDataGroupNumber()) : set->GetDataGroupNumber();
        anySet = true;
    }
    // One above the highest number in use, not the count of sets: sets 1, 2 and 5 give 6.
    mNextSetNumber = anySet ? highest + 1 : 1;

    mFirstTextDataSetID = ZData::NullSetID;
    mFirstTextIndex = -1;
    int maxDecimals = 0;
    int precision = 0;
    QString detected;
    bool walkedAll = true;
    bool lastCheckFoundText = false;
    // A copy of the pointers, so the walk does not depend on mDataSets while texts are being
    // rewritten.
    const QList<ZDataSet*> sets = mDataSets.values();
    for (ZDataSet* set : sets) {
        const unsigned int size = set->GetDataSize();
        if (size == 0)
            continue;
        if (!checking) {
            // Without a saved numeric verdict the separator is worked out from the texts. It is
            // declared outside the loop, so what one set shows holds for the sets after it. The
            // first unreadable text ends the walk and becomes the known first text.
            const int index = SearchForStringData(set, 0, size - 1, maxDecimals, detected);
            if (index >= 0) {
                mFirstTextDataSetID = set->GetSetID();
                mFirstTextIndex = index;
                walkedAll = false;
                break;
            }
            if (!detected.isEmpty()) {
                savedSeparator = detected;
                replace = detected != decimalPoint && !decimalPoint.isEmpty();
            }
        }
        if (replace)
            ReplaceDecimalSeparator(set, savedSeparator, decimalPoint, maxDecimals);
        else if (checking)
            lastCheckFoundText = SearchForStringData(set, 0, size - 1, maxDecimals) >= 0;
        precision = std::max(precision, maxDecimals);
    }
    if (walkedAll && !lastCheckFoundText && mAutoDetectNumberFormat)
        mNumberFormatter.SetFixedPrecision(precision);

    // The next change of values compares with this verdict. The handlers are connected after it,
    // so the rewriting above does not pass through the handlers connected here.
    mLastEvaluatedType = GetDataType();
    if (mConfiguredDataType == ZData::DataType::Mixed)
        ConnectDataNotificationHandlers();
}
