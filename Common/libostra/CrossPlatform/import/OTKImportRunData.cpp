// The runs of a measured or user-entered measurement: "runList" of its entry
// and one CSV file of values per run beside the experiment JSON document.
#include "import/OTKImport.h"

#include "Enumerations/ZSensorID.h"
#include "import/OTKPublishing.h"

#include "Converters/OTKExperimentConvert.h"
#include "JSON/JSONHelper.h"
#include "RecordFile/ZDataValueImport.h"
#include "RecordFile/ZString.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

using JSONHelper::FindMember;

namespace {

// Size of one value block as read from record 3, and so of the buffer that holds it.
constexpr int kBlockSize = 32768;
constexpr long long kPlainRowLimit = 1000000000000000LL;
// A row's number, comma, value and line end: 2 × 24 characters at most.
constexpr int kRowRoom = 64;
// What a block's items make as rows, for the text's first room, and the most
// room taken at once (a larger text grows as it goes).
constexpr size_t kBlockRowBytes = kBlockSize;
// 64 shifted left by 20 is 67108864 bytes.
constexpr size_t kMostFirstRoom = size_t(64) << 20;

// printf's "%.15g" digits with "." whatever the process locale says.
char* PutNumber(char* at, char* end, double value)
{
    // Only the end pointer is used and no terminating zero is written, so the caller must offer
    // enough room. Fifteen significant digits also hide rounding noise: 0.1 + 0.2 comes out as
    // 0.3.
    return std::to_chars(at, end, value, std::chars_format::general, 15).ptr;
}

void AppendInteger(std::string& text, long long value)
{
    // The longest 64-bit integer has 20 characters with its sign, so 24 are enough and the result
    // needs no check.
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, r.ptr);
}

// Writes a row with a number and an empty value, such as "1," for x = 1.
void AppendPaddingRow(std::string& text, long long x)
{
    AppendInteger(text, x);
    text.append(",\n");
}

} // namespace

// Builds the "runList" of one entry. The run tables are emptied, the general compartment is
// walked, and only then are the tables and the description count read, so this order must stay.
// Each run's values go through publishKernelDataListCompartment, which writes the CSV file and
// adds its path to the run.
void OTKImport::publishKernelDataMeasurementDataCompartment(KERNELDataMeasurementDataCompartment& data,
                                                            rapidjson::Value& entry)
{
    auto& allocator = mExperimentDocument.GetAllocator();
    Compartment* c = data.GetCompartment();
    bool flag = false;
    // A failed read counts as false and the member is still written, whereas
    // "protectDataFromRunDeletion" is left out when its record can't be read.
    if (c->GetRecord(0, &flag) != 0)
        flag = false;
    entry.AddMember("getNewSetGetsPriorSetDataBool", flag, allocator);
    if (c->GetRecord(5, &flag) == 0)
        entry.AddMember("protectDataFromRunDeletion", flag, allocator);
    int runCount = 0;
    if (c->GetRecord(3, &runCount) != 0)
        runCount = 0;

    // These members outlive one call. Without the clearing, run numbers and intervals of the
    // previous measurement would be kept, since emplace does not replace an existing key.
    mRunIntervalTable.clear();
    mRunNumberTable.clear();
    mRunDescriptionCount = 0;
    KERNELGeneralDataCompartment general(nullptr);
    if (data.GetChild(2, general, 1) == 0)
        publishKernelGeneralDataCompartment(general, entry);

    // The walk ends after the last run with a data list or a run description.
    const int lists = c->GetOccurrenceCount(4);
    const int known = lists > mRunDescriptionCount ? lists : mRunDescriptionCount;
    // The smaller of the stated count and what is known: with a run count of 5, 2 data lists and 3
    // descriptions, 3 runs are walked.
    const int runs = runCount < known ? runCount : known;

    const rapidjson::Value* sensors = FindMember(mExperimentDocument, "sensorList");
    int sensorIndex = -1;
    const bool hasSensorIndex = JSONHelper::GetInt(entry, "preferredSensorIndex", sensorIndex);
    rapidjson::Value runList(rapidjson::kArrayType);
    for (int i = 0; i < runs; ++i) {
        const auto interval = mRunIntervalTable.find(i);
        const auto number = mRunNumberTable.find(i);
        // An interval that is not fixed is stored as -1, so it is written as "timeInterval" -1 and
        // the run is not time based. A run without a table entry gets 0.
        const double seconds = interval != mRunIntervalTable.end() ? interval->second : 0.0;
        const bool timeBased = seconds > 0.0;
        rapidjson::Value run(rapidjson::kObjectType);
        run.AddMember("isTimeBased", timeBased, allocator);
        run.AddMember("timeInterval", seconds, allocator);
        run.AddMember("isStringData", mStringData, allocator);
        run.AddMember("runNumber", static_cast<int64_t>(number != mRunNumberTable.end() ? number->second : 0),
                      allocator);
        int sensorId = 0;
        // "sensorId" and "measurementId" are only messages to publishKernelDataListCompartment,
        // which removes them again. A time-based run that stays in the list has always been
        // through that call, so neither member reaches the published document.
        if (timeBased && sensors != nullptr && sensors->IsArray() && hasSensorIndex && sensorIndex >= 0 &&
            static_cast<rapidjson::SizeType>(sensorIndex) < sensors->Size() &&
            JSONHelper::GetInt((*sensors)[static_cast<rapidjson::SizeType>(sensorIndex)], "sensorId",
                                     sensorId)) {
            run.AddMember("sensorId", sensorId, allocator);
            int measurementId = 0;
            if (JSONHelper::GetInt(entry, "measurementId", measurementId))
                run.AddMember("measurementId", measurementId, allocator);
        }

        KERNELDataListCompartment values(nullptr);
        unsigned int count = 0;
        // Occurrences count from 1 while runs count from 0, hence i + 1.
        const bool listed = i < lists && data.GetChild(4, values, i + 1) == 0;
        const bool counted = listed && values.GetCompartment()->GetRecord(1, &count) == 0;
        if (!counted)
            count = 0;
        // A run that is not time based is published even with a count of 0, but without a readable
        // count it stays in the list with no "dataFilePath".
        if (counted && (!timeBased || count != 0))
            publishKernelDataListCompartment(values, run, i, entry);
        // A time-based run without values is left out.
        if (!timeBased || count != 0)
            runList.PushBack(run, allocator);
    }
    entry.AddMember("runList", runList, allocator);
}

// Fills the number and interval tables for one run index. The interval is looked at only when
// record 0 gave a run number.
void OTKImport::publishKernelDataListGeneralDataCompartment(KERNELDataListGeneralDataCompartment& description,
                                                            rapidjson::Value&, int runIndex)
{
    Compartment* c = description.GetCompartment();
    unsigned int number = 0;
    if (c->GetRecord(0, &number) == 0) {
        mRunNumberTable.emplace(runIndex, number);
        ZDataValueImport interval;
        if (c->GetRecord(8, interval) == 0) {
            bool fixed = false;
            if (c->GetRecord(7, &fixed) != 0)
                fixed = false;
            // emplace keeps the first interval stored for a run; -1 marks one that is not fixed.
            mRunIntervalTable.emplace(runIndex, fixed ? interval.mValue : -1.0);
        }
    }
    ZString name;
    // The name is a second source for the number. "Run 12" gives 12 only when the table has no
    // number for this run yet, while "Set #4" replaces whatever is there with 4.
    if (c->GetRecord(4, name) == 0) {
        const std::string text = OTKPublishing::Utf8(name.mString);
        if (text.compare(0, 4, "Run ") == 0)
            mRunNumberTable.emplace(runIndex, OTKPublishing::Atoi(text.c_str() + 4));
        else if (text.compare(0, 5, "Set #") == 0)
            mRunNumberTable[runIndex] = OTKPublishing::Atoi(text.c_str() + 5);
    }
}

// Turns the value blocks of one run into "X,Y" rows in memory, then publishes them as one file and
// records its path in the run entry.
void OTKImport::publishKernelDataListCompartment(KERNELDataListCompartment& values, rapidjson::Value& runEntry, int,
                                                 rapidjson::Value&)
{
    auto& allocator = mExperimentDocument.GetAllocator();
    Compartment* c = values.GetCompartment();
    std::string text("X,Y\n");
    std::string name;
    unsigned int runNumber = 0;
    const bool named = c->GetRecord(0, &runNumber) == 0;
    // The file number is one below the stored run number: measurement counter 2 and run number 3
    // give "run_M2_R2.csv".
    if (named) {
        name = "run_M";
        AppendInteger(name, mMeasurementCounter);
        name += "_R";
        AppendInteger(name, static_cast<unsigned int>(runNumber - 1u));
        name += ".csv";
        std::printf("---- outputFileName is: %s\n", name.c_str());
        std::fflush(stdout);
    }

    int padding = 0;
    int sensorId = 0;
    // Reads and removes the two helper members. This comes before the return for unnamed runs, so
    // that they are removed in that case too. The padding it chooses is the number of empty rows
    // put both before and after the values.
    if (JSONHelper::GetInt(runEntry, "sensorId", sensorId)) {
        int measurementId = 0;
        if (JSONHelper::GetInt(runEntry, "measurementId", measurementId)) {
            if (sensorId == ZData::SensorID::DistanceSensor && measurementId == 2)
                padding = 1;
            else if (sensorId == ZData::SensorID::DistanceSensor && measurementId == 3)
                padding = 2;
            runEntry.RemoveMember("measurementId");
        }
        runEntry.RemoveMember("sensorId");
    }
    // The file has no name without the run number.
    if (!named)
        return;

    std::vector<unsigned char> block(kBlockSize);
    int length = 0;
    if (c->GetRecord(3, kBlockSize, block.data(), 1, &length) == 0) {
        // A value item takes about as many bytes as its row: room for all
        // the blocks' rows at once, bounded by what the compartment holds.
        const size_t blocks = static_cast<size_t>(c->GetOccurrenceCount(3)) * kBlockRowBytes;
        // The smallest of the three bounds wins: 3 blocks allow 98304 bytes, but a compartment of
        // 50000 bytes reserves only 50000 more.
        text.reserve(text.size() + std::min({blocks, size_t(c->GetLength()), kMostFirstRoom}));
        long long x = 1;
        // Padding rows use up row numbers, so with a padding of 2 the first value gets X = 3.
        for (int p = 0; p < padding; ++p)
            AppendPaddingRow(text, x++);
        double counter = 0.0;
        bool first = true;
        ZDataValueImport value;
        bool ended = false;
        // Occurrence 1 is already in the buffer, so the next one to fetch is 2. An empty block, a
        // failed read or a broken item ends the loop.
        for (int element = 2; !ended && length > 0; ++element) {
            // The reported length is capped at the buffer size, so that parsing stays inside the
            // block.
            const int size = length < kBlockSize ? length : kBlockSize;
            int position = 0;
            // Each item is a 4-byte length followed by that many bytes. Fewer than 4 bytes left at
            // the end of a block are ignored.
            while (position + 4 <= size) {
                const unsigned int itemLength = OTKExperimentConvert::_ReadIntFromBuffer(block.data() + position);
                position += 4;
                // position is at most size here, so the unsigned difference can't wrap. An item
                // longer than the rest of its block ends the reading of all blocks; the rows made
                // so far are still published.
                if (itemLength > static_cast<unsigned int>(size - position)) {
                    ended = true;
                    break;
                }
                value.Init();
                value.OpenFromBuffer(block.data() + position, static_cast<int>(itemLength));
                position += static_cast<int>(itemLength);
                const bool hasNumber = (value.mAttributes & ZDataValueImport::kHasValue) != 0;
                bool row = true;
                double y = 0.0;
                bool textY = false;
                // String data comes in pairs: the first item of a pair is written as a running
                // count, the second as its text. Without padding, two pairs give "1,0", "2,text",
                // "3,1", "4,text".
                if (mStringData) {
                    if (first) {
                        y = counter;
                        counter += 1.0;
                    } else {
                        textY = true;
                    }
                    first = !first;
                } else if (mCurrentDefaultUnit == -2) {
                    // Items are paired here too, but an item without a number makes no row. The
                    // count and the row number still advance, which leaves a gap in X.
                    if (first) {
                        row = hasNumber;
                        y = counter;
                        counter += 1.0;
                    } else {
                        row = hasNumber;
                        y = value.mValue;
                    }
                    first = !first;
                } else {
                    y = hasNumber ? value.mValue : 0.0;
                }
                if (row) {
                    // The row is made on the stack and appended once.
                    char line[kRowRoom];
                    char* const end = line + sizeof line;
                    // "%.15g" of a row number below 10^15 is its digits.
                    char* at = x < kPlainRowLimit ? std::to_chars(line, end, x).ptr
                                                  : PutNumber(line, end, static_cast<double>(x));
                    *at++ = ',';
                    if (textY) {
                        // The text has no length limit, so it goes straight to the string instead
                        // of through the fixed line buffer.
                        text.append(line, at);
                        if (value.mText != nullptr)
                            text.append(value.mText->mString.toUtf8().constData());
                        text.push_back('\n');
                    } else {
                        // One character is held back for the line end.
                        at = PutNumber(at, end - 1, y);
                        *at++ = '\n';
                        text.append(line, at);
                    }
                }
                ++x;
            }
            if (!ended && c->GetRecord(3, kBlockSize, block.data(), element, &length) != 0)
                break;
        }
        for (int p = 0; p < padding; ++p)
            AppendPaddingRow(text, x++);
    }

    // Reached even when no block could be read; the file then holds just the "X,Y" header.
    const std::string path = PublishFolder() + "/" + name;
    std::printf("outputFilePath is : %s\n", path.c_str());
    std::fflush(stdout);
    PublishFile(name, text);
    // The allocator makes the document keep its own copy, since path ends with this call.
    runEntry.AddMember("dataFilePath",
                       rapidjson::Value(path.c_str(), static_cast<rapidjson::SizeType>(path.size()), allocator),
                       allocator);
}
