/*
 * Turns an experiment described by plain fields into the bytes of a file of nested, tagged
 * records, and supplies ready-made parts, a sensor catalogue and its strings for tests. Build
 * drives it: each part fills its own OtkFileWriter, which the parent then places under a tag with
 * Child, down to the displays on a page. Unset optional fields leave no record, and many counts
 * can be overridden so that they disagree with the content. Extra records are appended after a
 * part's regular ones. Data blocks carry marks, from which Build reports where each block ended
 * up. The Make functions only fill in fields; nothing is encoded until Build or Write runs.
 */
#include "OtkExperimentFixture.h"

#include "DataSheetImageBuilder.h"

#include <QFile>

#include <algorithm>

namespace OstranaTest {

namespace {

using Fixture = OtkExperimentFixture;

// Value records: the attribute word, the number when bit 4 is set, the text.
void ValueRecord(OtkFileWriter& w, std::int16_t tag, double number)
{
    // The attribute word is always 4 here, so the number is present, and the null QString leaves
    // the text part without content.
    w.DataValue(tag, 4, number, QString());
}

// The test is for a null string, not an empty one: QString() writes no record, while QString("")
// still writes a text record with no characters. Tests can thus tell a missing text from a blank
// one.
void OptionalText(OtkFileWriter& w, std::int16_t tag, const QString& text)
{
    if (!text.isNull())
        w.Text(tag, text);
}

// Writes one unit's records in ascending tag order, 0 to 7, skipping whatever is unset. A unit
// with nothing set gives an empty writer, which GeneralDataCompartment still adds as an element of
// its list.
OtkFileWriter UnitPropertiesCompartment(const Fixture::UnitProperties& u)
{
    OtkFileWriter w;
    if (u.unitId)
        w.Int(0, *u.unitId);
    // The position in this array decides the tag: index i becomes tag i + 1, so displayMaximum is
    // record 1, defaultMinimum 2 and accuracy 5. Reordering the entries would swap values in the
    // file without any compile error.
    const std::optional<double> doubles[] = {u.displayMaximum, u.defaultMinimum, u.defaultMaximum, u.displayMinimum,
                                             u.accuracy};
    for (int i = 0; i < 5; ++i)
        if (doubles[i])
            w.Double(std::int16_t(i + 1), *doubles[i]);
    if (u.unitType)
        w.Int(6, *u.unitType);
    // The number format is a writer of its own, so having no records is what counts as unset here.
    if (!u.numberFormat.Records().isEmpty())
        w.Child(7, u.numberFormat);
    return w;
}

// Serves both measured data and calculations. The run descriptions live in this compartment
// although the values of the runs are written elsewhere, so the runs come in as a separate
// argument. A calculation passes an empty list and gets a description count of 0 unless
// runDescriptionCount overrides it.
OtkFileWriter GeneralDataCompartment(const Fixture::GeneralData& g, const std::vector<Fixture::Run>& runs)
{
    OtkFileWriter w;
    OptionalText(w, 0, g.name);
    OptionalText(w, 1, g.description);
    if (g.variable) {
        const Fixture::VariableProperties& v = *g.variable;
        OtkFileWriter properties;
        OptionalText(properties, 0, v.record0);
        OptionalText(properties, 1, v.unitName);
        if (v.rangeMaximum)
            properties.Double(2, *v.rangeMaximum);
        if (v.rangeMinimum)
            properties.Double(3, *v.rangeMinimum);
        if (v.accuracy)
            properties.Double(4, *v.accuracy);
        if (v.measurementType)
            properties.Int(5, *v.measurementType);
        properties.Append(v.extra);
        // Records 5 and 6 are written only together, when variable is set.
        w.Int(5, 1);
        // Element 2 of tag 6 is the one read; element 1 stays empty.
        w.Child(6, OtkFileWriter()).Child(6, properties);
    }
    // The default count covers only runs marked as described, matching the compartments written
    // under tag 8 below. With three runs of which one is not described, record 7 holds 2 and two
    // compartments follow.
    unsigned described = 0;
    for (const Fixture::Run& r : runs)
        described += r.described ? 1 : 0;
    w.UInt(7, g.runDescriptionCount ? *g.runDescriptionCount : described);
    for (const Fixture::Run& r : runs) {
        if (!r.described)
            continue;
        const Fixture::RunDescription& d = r.description;
        OtkFileWriter description;
        if (d.number)
            description.UInt(0, *d.number);
        OptionalText(description, 4, d.name);
        if (d.fixedInterval)
            description.Bool(7, *d.fixedInterval ? 1 : 0);
        if (d.interval)
            ValueRecord(description, 8, *d.interval);
        description.Append(d.extra);
        w.Child(8, description);
    }
    if (g.units) {
        OtkFileWriter list;
        // The default is one less than the number of units: three units give 2, one unit gives 0.
        // An empty list would give -1, but the condition below then writes no count unless one was
        // set explicitly. An explicit count is written even for an empty list, provided writeCount
        // is on.
        const int count = g.units->count ? *g.units->count : int(g.units->units.size()) - 1;
        if (g.units->writeCount && (g.units->count || !g.units->units.empty()))
            list.Int(0, count);
        for (const Fixture::UnitProperties& u : g.units->units)
            list.Child(1, UnitPropertiesCompartment(u));
        w.Child(11, list);
    }
    if (g.standardMeasurementId)
        w.UShort(12, *g.standardMeasurementId);
    if (g.textData)
        w.Bool(14, *g.textData ? 1 : 0);
    w.Append(g.extra);
    return w;
}

// Writes the values of one run, one byte record under tag 3 for each block. The marks count up
// from markBase in block order, which lets Build turn a mark back into measurement, run and block.
OtkFileWriter DataListCompartment(const Fixture::DataList& list, int markBase)
{
    unsigned items = 0;
    for (const Fixture::Block& b : list.blocks)
        items += unsigned(b.size());
    OtkFileWriter w;
    if (list.runNumber)
        w.UInt(0, *list.runNumber);
    // The count is of items over all blocks, not of blocks: blocks of 3 and 2 items give 5.
    w.UInt(1, list.count ? *list.count : items);
    int block = 0;
    // Mark comes before Bytes in the chain so that it applies to the block record that follows. An
    // empty block still writes a record and uses up a mark, so block numbers stay equal to
    // positions in list.blocks.
    for (const Fixture::Block& b : list.blocks)
        w.Mark(markBase + block++).Bytes(3, Fixture::BlockBytes(b), true);
    w.Append(list.extra);
    return w;
}

// Writes a calculation: its name, the expression with its variables, and the general data. The
// expression's tags are not written in ascending order (1016 comes before 1015), and the variables
// follow the expression's own settings.
OtkFileWriter CalculationCompartment(const Fixture::Calculation& c)
{
    OtkFileWriter w;
    OptionalText(w, 0, c.name);
    // A separate flag decides whether the expression compartment exists, so it can be present but
    // empty, or be missing even though expression text is set.
    if (c.hasExpression) {
        OtkFileWriter expression;
        OptionalText(expression, 1, c.expression);
        OptionalText(expression, 1016, c.variableName);
        if (c.angleMode)
            expression.Int(1015, *c.angleMode);
        if (c.alignmentMode)
            expression.Int(1017, *c.alignmentMode);
        for (const Fixture::Variable& v : c.variables) {
            OtkFileWriter variable;
            if (v.type)
                variable.Int(1001, *v.type);
            OptionalText(variable, 1002, v.name);
            OptionalText(variable, 1003, v.reference);
            if (v.scope)
                variable.Int(1004, *v.scope);
            if (v.constant)
                variable.Double(1007, *v.constant);
            variable.Append(v.extra);
            expression.Child(1000, variable);
        }
        expression.Append(c.expressionExtra);
        w.Child(1, expression);
    }
    // A calculation holds no runs of its own, hence the empty list.
    if (c.general)
        w.Child(2, GeneralDataCompartment(*c.general, {}));
    w.Append(c.extra);
    return w;
}

// Reorders a rectangle of four values: {10, 20, 110, 70} is stored as 10, 110, 20, 70. Any other
// number of values goes to the writer in the given order, so a record of the wrong length can be
// produced on purpose.
void OptionalRect(OtkFileWriter& w, std::int16_t tag, const std::optional<Fixture::Rect>& rect)
{
    if (rect) {
        const Fixture::Rect& r = *rect;
        // Given left, top, right, bottom; stored left, right, top, bottom.
        if (r.size() == 4)
            w.Rect(tag, {r[0], r[2], r[1], r[3]});
        else
            w.Rect(tag, r);
    }
}

// Unlike OptionalRect, a colour without exactly four components is dropped and leaves no record at
// all.
void OptionalColor(OtkFileWriter& w, std::int16_t tag, const std::optional<Fixture::Color>& color)
{
    if (color && color->size() == 4)
        w.Color(tag, (*color)[0], (*color)[1], (*color)[2], (*color)[3]);
}

// Takes an optional of any type that converts to a condition, and stores any true value as 1. A
// set value of false is written as 0, which differs from an unset one, where the record is
// missing.
template <typename T>
void OptionalBool(OtkFileWriter& w, std::int16_t tag, const std::optional<T>& value)
{
    if (value)
        w.Bool(tag, *value ? 1 : 0);
}

void OptionalInt(OtkFileWriter& w, std::int16_t tag, const std::optional<int>& value)
{
    if (value)
        w.Int(tag, *value);
}

void OptionalUInt(OtkFileWriter& w, std::int16_t tag, const std::optional<unsigned>& value)
{
    if (value)
        w.UInt(tag, *value);
}

void OptionalDouble(OtkFileWriter& w, std::int16_t tag, const std::optional<double>& value)
{
    if (value)
        w.Double(tag, *value);
}

// The two halves of the pair go to the writer as separate arguments, in the order they have in the
// pair.
void OptionalImage(OtkFileWriter& w, std::int16_t tag, const std::optional<Fixture::Image>& image)
{
    if (image)
        w.Image(tag, image->first, image->second);
}

// A record that is no compartment in a compartment's place.
void Gap(OtkFileWriter& w, std::int16_t tag)
{
    w.Int(tag, 0);
}

// Writes each annotation as its own compartment, all under the same tag. An empty list writes
// nothing, and no count is written here, so a caller that needs an empty holder has to create it
// itself.
void Annotations(OtkFileWriter& w, std::int16_t tag, const std::vector<Fixture::Annotation>& annotations)
{
    for (const Fixture::Annotation& a : annotations)
        w.Child(tag, Fixture::AnnotationCompartment(a));
}

OtkFileWriter DigitsCompartment(const Fixture::Digits& d)
{
    OtkFileWriter w;
    OptionalBool(w, 0, d.showStatistics);
    OptionalInt(w, 1, d.selectedStats);
    return w;
}

OtkFileWriter MeterCompartment(const Fixture::Meter& m)
{
    OtkFileWriter w;
    OptionalBool(w, 0, m.showStatistics);
    OptionalInt(w, 1, m.selectedStats);
    OptionalInt(w, 2, m.style);
    OptionalBool(w, 3, m.specifyRange);
    OptionalDouble(w, 4, m.minimum);
    OptionalDouble(w, 5, m.maximum);
    return w;
}

OtkFileWriter MarkCompartment(const Fixture::Mark& m)
{
    OtkFileWriter w;
    OptionalText(w, 0, m.text);
    OptionalColor(w, 1, m.color);
    OptionalInt(w, 2, m.startX);
    OptionalInt(w, 3, m.startY);
    OptionalInt(w, 4, m.endX);
    OptionalInt(w, 5, m.endY);
    return w;
}

// A gap takes a mark's place in the sequence, so later marks keep their position. The caller
// writes the count, and since it uses the size of the vector, gaps are counted as well.
void Marks(OtkFileWriter& w, std::int16_t tag, const std::vector<Fixture::Mark>& marks)
{
    for (const Fixture::Mark& m : marks) {
        if (m.gap)
            Gap(w, tag);
        else
            w.Child(tag, MarkCompartment(m));
    }
}

// Writes a page with its name, item count and rectangle ahead of the items. Each item may carry a
// bundle, which says what data it refers to, and a display, which says how it is shown; either can
// be missing.
OtkFileWriter PageCompartment(const Fixture::Page& page)
{
    OtkFileWriter w;
    OptionalText(w, 0, page.name);
    // Gaps are part of the default count, because it is the size of the whole vector. The field
    // has 16 bits, so the default is right only up to 65535 items.
    w.UShort(1, page.itemCount ? *page.itemCount : std::uint16_t(page.items.size()));
    OptionalRect(w, 4, page.rect);
    for (const Fixture::PlacedItem& item : page.items) {
        if (item.gap) {
            Gap(w, 2);
            continue;
        }
        OtkFileWriter placed;
        OptionalText(placed, 0, item.className);
        OptionalRect(placed, 1, item.rect);
        OptionalBool(placed, 4, item.locked);
        if (item.bundle)
            placed.Child(2, Fixture::BundleCompartment(*item.bundle));
        if (item.display)
            placed.Child(3, Fixture::DisplayCompartment(*item.display));
        w.Child(2, placed);
    }
    return w;
}

// Adds pages, journal and captured images to a workbook that Build has already started and may
// have given sampling options under tag 2. It writes into the caller's writer instead of returning
// one, so that everything ends up in the same compartment.
void WorkbookContents(const Fixture& f, OtkFileWriter& workbook)
{
    // With neither pages nor an override, the count record is left out entirely instead of being
    // written as 0.
    if (f.pageCount || !f.pages.empty())
        workbook.UShort(0, f.pageCount ? *f.pageCount : std::uint16_t(f.pages.size()));
    for (const Fixture::Page& page : f.pages) {
        if (page.gap)
            Gap(workbook, 1);
        else
            workbook.Child(1, PageCompartment(page));
    }
    // The journal is optional as a whole: an empty but set journal writes a compartment with count
    // 0, while an unset one writes nothing.
    if (f.journal) {
        OtkFileWriter journal;
        journal.UShort(0, f.journalCount ? *f.journalCount : std::uint16_t(f.journal->size()));
        for (const Fixture::JournalEntry& e : *f.journal) {
            if (e.gap) {
                Gap(journal, 1);
                continue;
            }
            OtkFileWriter entry;
            OptionalImage(entry, 0, e.image);
            OptionalText(entry, 1, e.title);
            OptionalText(entry, 2, e.date);
            OptionalText(entry, 3, e.notes);
            journal.Child(1, entry);
        }
        workbook.Child(3, journal);
    }
    if (f.capturedImages) {
        OtkFileWriter manager;
        // This count can be left out on its own, which gives a manager that lists images without
        // saying how many.
        if (f.writeCapturedCount)
            manager.UInt(0, f.capturedCount ? *f.capturedCount : std::uint32_t(f.capturedImages->size()));
        for (const Fixture::CapturedImage& c : *f.capturedImages) {
            if (c.gap) {
                Gap(manager, 1);
                continue;
            }
            OtkFileWriter image;
            OptionalImage(image, 0, c.image);
            OptionalText(image, 1, c.name);
            OptionalInt(image, 2, c.guid);
            manager.Child(1, image);
        }
        workbook.Child(4, manager);
    }
}

// Marks: per measurement and run room for 4096 blocks.
constexpr int kBlocksPerRun = 4096;
// The two factors must stay the same in MarkBase and in the decoding at the end of Build. Since
// the mark is an int, 4096 * 4096 leaves room for measurements 0 to 127; a run or block number of
// 4096 or more would spill into the next higher part.
constexpr int kRunsPerMeasurement = 4096;

// Packs the indices like digits in base 4096. Measurement 1, run 2 gives (4096 + 2) * 4096 =
// 16785408, and block 3 of that run gets 16785411.
int MarkBase(int measurement, int run)
{
    return (measurement * kRunsPerMeasurement + run) * kBlocksPerRun;
}

} // namespace

// Encodes items back to back, each as a length, the attribute word, the number if there is one,
// and the text. The length counts what follows it, not its own four bytes: a number without text
// has length 4 + 8 = 12 and takes 16 bytes. An empty block gives an empty array.
QByteArray OtkExperimentFixture::BlockBytes(const Block& block)
{
    QByteArray bytes;
    for (const Item& item : block) {
        // The attribute word and the number depend on the same condition and have to stay in step,
        // since the word announces whether eight bytes of number come before the text.
        QByteArray value = OtkFileWriter::U32(item.number ? 4u : 0u);
        if (item.number)
            value += OtkFileWriter::F64(*item.number);
        value += OtkFileWriter::Units(item.text);
        bytes += OtkFileWriter::U32(std::uint32_t(value.size())) + value;
    }
    return bytes;
}

// Makes items that have a number and a null text, the 16-byte form that FullBlocks relies on.
std::vector<OtkExperimentFixture::Item> OtkExperimentFixture::Numbers(const std::vector<double>& numbers)
{
    std::vector<Item> items;
    items.reserve(numbers.size());
    for (double n : numbers)
        items.push_back({n, QString()});
    return items;
}

// Splits the numbers into blocks that are as full as kBlockLimit allows, with the remainder in the
// last one. If the limit were 64 bytes, a block would hold 4 numbers, and 10 numbers would give
// blocks of 4, 4 and 2. No numbers give no blocks. The limit must be at least 16, otherwise the
// step would be 0 and the loop would not advance.
std::vector<OtkExperimentFixture::Block> OtkExperimentFixture::FullBlocks(const std::vector<double>& numbers)
{
    // A number item is 16 bytes: its length, the attribute word and the number.
    const size_t perBlock = kBlockLimit / 16;
    std::vector<Block> blocks;
    for (size_t first = 0; first < numbers.size(); first += perBlock) {
        // Caps the end for the last block, which may be shorter; without it the iterators would
        // run past the vector.
        const size_t last = std::min(numbers.size(), first + perBlock);
        blocks.push_back(Numbers(std::vector<double>(numbers.begin() + long(first), numbers.begin() + long(last))));
    }
    return blocks;
}

// Assembles the whole file from the current fields without changing them, so it can be called
// again after a field is altered. The top-level records appear in tag order: version, setup, data,
// workspace, language, then rootExtra. If places is given, it receives one entry for each marked
// block.
QByteArray OtkExperimentFixture::Build(std::vector<BlockPlace>* places) const
{
    OtkFileWriter root;
    OptionalText(root, 1, version);
    if (hasSetup) {
        OtkFileWriter setup;
        // The default count includes sensors that are not stored. Three sensors of which one has
        // stored off give a count of 3 but only two compartments, unless sensorCount says
        // otherwise.
        setup.UShort(0, sensorCount ? *sensorCount : std::uint16_t(sensors.size()));
        for (const Sensor& s : sensors) {
            if (!s.stored)
                continue;
            OtkFileWriter sensor;
            if (s.compartmentId)
                sensor.Int(0, *s.compartmentId);
            if (s.sensorId)
                sensor.Int(1, *s.sensorId);
            if (s.samplePeriod)
                sensor.Double(2, *s.samplePeriod);
            // The size record goes directly before the bytes, and both are missing when there is
            // no datasheet.
            if (!s.datasheet.isEmpty())
                sensor.Int(3, s.datasheet.size()).Bytes(4, s.datasheet, false);
            if (s.zeroOnStart)
                sensor.Bool(5, *s.zeroOnStart ? 1 : 0);
            if (s.adapterMode)
                sensor.Int(8, *s.adapterMode);
            sensor.Append(s.extra);
            setup.Child(1, sensor);
        }
        for (const Timer& t : timers) {
            OtkFileWriter timer;
            if (t.type)
                timer.Int(0, *t.type);
            if (t.compartmentId)
                timer.Int(1, *t.compartmentId);
            for (double p : t.parameters)
                timer.Double(2, p);
            // The pattern is stored as two runs of records, not as pairs: all first values under
            // tag 3, then all second values under tag 4. A pattern of (1, 10), (0, 20) becomes 1,
            // 0, 10, 20, and the reader has to match them up by position. Merging the loops would
            // change the record order.
            for (const auto& step : t.pattern)
                timer.Int(3, step.first);
            for (const auto& step : t.pattern)
                timer.Int(4, step.second);
            if (t.minimumInputs)
                timer.Int(5, *t.minimumInputs);
            timer.Append(t.extra);
            setup.Child(6, timer);
        }
        setup.Append(setupExtra);
        root.Child(2, setup);
    }
    if (hasData) {
        OtkFileWriter data;
        // As with the sensors, measurements that are not stored still count towards the default.
        data.UShort(2, measurementCount ? *measurementCount : std::uint16_t(measurements.size()));
        // The index is needed for the marks. It counts skipped and gap entries too, so the
        // measurement number reported in places is the position in the measurements vector, not
        // the position among the compartments written.
        for (size_t m = 0; m < measurements.size(); ++m) {
            const Measurement& entry = measurements[m];
            // Not stored means no trace apart from the count, while a gap puts a placeholder
            // record where the compartment would be. When both apply, not stored wins because it
            // is tested first.
            if (!entry.stored)
                continue;
            if (entry.gap) {
                Gap(data, 4);
                continue;
            }
            OtkFileWriter measurement;
            OptionalText(measurement, 0, entry.variable);
            if (entry.scope)
                measurement.Int(1, *entry.scope);
            if (entry.type)
                measurement.Int(2, *entry.type);
            if (entry.calculation)
                measurement.Child(3, CalculationCompartment(*entry.calculation));
            if (entry.data) {
                const DataPart& d = *entry.data;
                OtkFileWriter part;
                if (d.newSetGetsPriorData)
                    part.Bool(0, *d.newSetGetsPriorData ? 1 : 0);
                if (d.record1)
                    part.Bool(1, *d.record1 ? 1 : 0);
                // The run descriptions travel inside the general data, so without it they are
                // missing as well, even for runs marked as described.
                if (d.hasGeneral)
                    part.Child(2, GeneralDataCompartment(d.general, d.runs));
                // Counts all runs, including those that are not listed and so get no value
                // compartment below.
                part.Int(3, d.runCount ? *d.runCount : int(d.runs.size()));
                // Described and listed are independent, so a run can have a description without
                // values or values without a description. The index r again counts the skipped
                // runs, which keeps the marks tied to positions in d.runs.
                for (size_t r = 0; r < d.runs.size(); ++r)
                    if (d.runs[r].listed)
                        part.Child(4, DataListCompartment(d.runs[r].values, MarkBase(int(m), int(r))));
                if (d.protectFromRunDeletion)
                    part.Bool(5, *d.protectFromRunDeletion ? 1 : 0);
                part.Append(d.extra);
                measurement.Child(4, part);
            }
            measurement.Append(entry.extra);
            data.Child(4, measurement);
        }
        data.Append(dataExtra);
        root.Child(3, data);
    }
    // Sampling options are stored inside the workbook, so they alone are enough to create the
    // workspace and workbook compartments. Pages, journal and images are added only if hasWorkbook
    // is set.
    if (sampling || hasWorkbook) {
        OtkFileWriter workbook;
        if (sampling) {
            const SamplingOptions& s = *sampling;
            OtkFileWriter options;
            if (s.mode)
                options.Int(0, *s.mode);
            if (s.rateIndex)
                options.UInt(1, *s.rateIndex);
            if (s.rateUnit)
                options.Int(2, *s.rateUnit);
            if (s.stopCondition)
                options.Int(3, *s.stopCondition);
            if (s.stopTime)
                ValueRecord(options, 4, *s.stopTime);
            if (s.stopUnit)
                options.Int(5, *s.stopUnit);
            options.Append(s.extra);
            workbook.Child(2, options);
        }
        if (hasWorkbook)
            WorkbookContents(*this, workbook);
        workbook.Append(workbookExtra);
        OtkFileWriter workspace;
        workspace.Child(1, workbook).Append(workspaceExtra);
        root.Child(4, workspace);
    }
    OptionalText(root, 5, language);
    root.Append(rootExtra);

    // The marks are read back after the bytes have been built, when the offsets and lengths of the
    // blocks are settled.
    const QByteArray bytes = root.Build();
    if (places) {
        // Clearing first means that a vector reused between builds does not keep entries from an
        // earlier one.
        places->clear();
        for (const OtkFileWriter::Place& p : root.Places()) {
            // This still combines measurement and run; the next line takes them apart. For mark
            // 16785411 it is 4098, which gives measurement 4098 / 4096 = 1, run 4098 % 4096 = 2
            // and block 16785411 % 4096 = 3.
            const int run = p.id / kBlocksPerRun;
            places->push_back({run / kRunsPerMeasurement, run % kRunsPerMeasurement, p.id % kBlocksPerRun, p.offset,
                               p.length});
        }
    }
    return bytes;
}

// Writes the properties that tie a display to its data, followed by at most one selection. The
// property count can be wrong through count or missing through writeCount, independently of the
// properties listed.
OtkFileWriter OtkExperimentFixture::BundleCompartment(const Bundle& bundle)
{
    OtkFileWriter w;
    if (bundle.writeCount)
        w.UShort(11, bundle.count ? *bundle.count : std::uint16_t(bundle.properties.size()));
    for (const Property& p : bundle.properties) {
        OtkFileWriter property;
        OptionalInt(property, 1, p.scope);
        OptionalText(property, 2, p.name);
        OptionalInt(property, 3, p.run);
        OptionalInt(property, 4, p.standardMeasurementId);
        OptionalInt(property, 5, p.unitId);
        w.Child(12, property);
    }
    // The fixture holds a single selection, so its count is the constant 1, written directly
    // before the selection's compartment.
    if (bundle.selection)
        w.UInt(13, 1).Child(14, SelectionCompartment(*bundle.selection));
    return w;
}

// Writes a selected range as first and last indices and as start and end vectors. The four are
// independent, so a test can give only one form or one end.
OtkFileWriter OtkExperimentFixture::SelectionCompartment(const Selection& selection)
{
    OtkFileWriter w;
    OptionalUInt(w, 3, selection.first);
    OptionalUInt(w, 4, selection.last);
    // A vector is a count followed by one value record for each number, in the same form that
    // ValueRecord writes. An empty vector that is set still yields a compartment with count 0.
    auto vector = [](const std::vector<double>& values) {
        OtkFileWriter v;
        v.UInt(0, std::uint32_t(values.size()));
        for (double value : values)
            v.DataValue(1, 4, value, QString());
        return v;
    };
    if (selection.start)
        w.Child(5, vector(*selection.start));
    if (selection.end)
        w.Child(6, vector(*selection.end));
    return w;
}

// Writes one annotation for graphs of either kind and their tools. The text element has its own
// small tag range, while the annotation's own records use tags from 711 upwards.
OtkFileWriter OtkExperimentFixture::AnnotationCompartment(const Annotation& a)
{
    OtkFileWriter w;
    if (a.text) {
        OtkFileWriter text;
        OptionalBool(text, 0, a.text->showBorder);
        OptionalRect(text, 2, a.text->bounds);
        OptionalText(text, 6, a.text->contents);
        w.Child(1, text);
    }
    OptionalRect(w, 711, a.textItemBounds);
    OptionalColor(w, 712, a.activeColor);
    OptionalColor(w, 713, a.inactiveColor);
    if (a.anchor) {
        OtkFileWriter anchor;
        // The anchor's content is fixed, and the fixture only chooses whether it is there. The
        // rectangle below bypasses OptionalRect and is therefore already in stored order: left 1,
        // right 9, top 2, bottom 8.
        anchor.Int(1, 5).Int(2, 1).Color(3, 255, 0, 128, 0).Int(4, 2).Bool(5, 1).Bool(6, 0);
        anchor.Rect(7, {1, 9, 2, 8}).Double(8, 0.5).Double(9, 0.25);
        w.Child(714, anchor);
    }
    if (a.line) {
        OtkFileWriter line;
        // These values are fixed as well; a test can switch the line on or off but not change it.
        line.UInt(0, 3).Int(1, 1).Int(2, 2).Int(3, 0).Int(4, 1).Int(6, 10).Int(7, 11).Int(8, 12).Int(9, 13);
        line.Bool(14, 1).Bool(15, 0).Bool(16, 1);
        w.Child(715, line);
    }
    OptionalBool(w, 801, a.annotatingSelectedRegion);
    OptionalDouble(w, 802, a.unitTopLeftX);
    OptionalDouble(w, 803, a.unitTopLeftY);
    OptionalDouble(w, 804, a.unitBottomRightX);
    OptionalDouble(w, 805, a.unitBottomRightY);
    OptionalDouble(w, 806, a.unitLocationX);
    OptionalDouble(w, 807, a.unitLocationY);
    OptionalBool(w, 808, a.autoUpdate);
    OptionalUInt(w, 812, a.lockedOnBundle);
    OptionalUInt(w, 813, a.lockedOnPoint);
    return w;
}

// Writes one line graph with its axes, fit and analysis tools. It is used for a graph that stands
// alone and, through MultiYCompartment, for each graph of a shared display, so a change here
// affects both.
OtkFileWriter OtkExperimentFixture::LineGraphCompartment(const LineGraph& g)
{
    OtkFileWriter w;
    OptionalBool(w, 0, g.showStatistics);
    OptionalDouble(w, 1, g.xMinimum);
    OptionalDouble(w, 2, g.xMaximum);
    OptionalDouble(w, 3, g.yMinimum);
    OptionalDouble(w, 4, g.yMaximum);
    OptionalUInt(w, 5, g.activeRun);
    OptionalInt(w, 6, g.backgroundMode);
    if (g.curveFit) {
        const CurveFit& c = *g.curveFit;
        OtkFileWriter fit;
        OptionalUInt(fit, 0, c.dataIndex);
        OptionalInt(fit, 1, c.mode);
        OptionalInt(fit, 2, c.type);
        OptionalBool(fit, 3, c.xOffset);
        OptionalBool(fit, 4, c.deviations);
        OptionalInt(fit, 5, c.terms);
        OptionalInt(fit, 10, c.variables);
        OptionalBool(fit, 12, c.userGuess);
        OptionalBool(fit, 13, c.displayVariable);
        OptionalInt(fit, 14, c.angleMode);
        w.Child(10, fit);
    }
    // Because the list itself is optional, an empty one still writes a renderer compartment
    // without annotations. The graph's own annotations under tag 12 have no such holder and vanish
    // when the list is empty. The coordinates below work like the renderer.
    if (g.curveFitAnnotations) {
        OtkFileWriter renderer;
        Annotations(renderer, 0, *g.curveFitAnnotations);
        w.Child(11, renderer);
    }
    Annotations(w, 12, g.annotations);
    if (g.prediction) {
        OtkFileWriter prediction;
        // The count is not derived from the points: if it is unset, no count is written, whatever
        // x and y hold. The x values come first and the y values after them, so the two lists may
        // differ in length.
        OptionalUInt(prediction, 1, g.prediction->count);
        for (double x : g.prediction->x)
            prediction.Double(2, x);
        for (double y : g.prediction->y)
            prediction.Double(3, y);
        w.Child(13, prediction);
    }
    if (g.coordinates) {
        OtkFileWriter coordinates;
        Annotations(coordinates, 0, *g.coordinates);
        w.Child(14, coordinates);
    }
    if (g.statistics) {
        OtkFileWriter statistics;
        Annotations(statistics, 11, g.statistics->annotations);
        OptionalUInt(statistics, 12, g.statistics->selected);
        OptionalBool(statistics, 13, g.statistics->showArea);
        w.Child(15, statistics);
    }
    if (g.slope) {
        OtkFileWriter slope;
        Annotations(slope, 0, g.slope->annotations);
        OptionalUInt(slope, 1, g.slope->run);
        OptionalUInt(slope, 2, g.slope->point);
        w.Child(16, slope);
    }
    return w;
}

// Writes the number of graphs, the active axis and then every graph as a full line graph
// compartment. The count record is always present, even with no graphs, when it is 0 unless
// overridden.
OtkFileWriter OtkExperimentFixture::MultiYCompartment(const MultiY& m)
{
    OtkFileWriter w;
    w.UShort(0, m.count ? *m.count : std::uint16_t(m.graphs.size()));
    OptionalUInt(w, 1, m.activeAxis);
    for (const LineGraph& g : m.graphs)
        w.Child(2, LineGraphCompartment(g));
    return w;
}

// Writes an overlay on an image. Measurements and texts use the same mark format and are told
// apart only by their tags, 4 and 6, each list preceded by its own count that can be overridden
// separately.
OtkFileWriter OtkExperimentFixture::OverlayCompartment(const Overlay& o)
{
    OtkFileWriter w;
    OptionalInt(w, 0, o.imageGuid);
    OptionalImage(w, 1, o.image);
    OptionalDouble(w, 2, o.conversion);
    w.UInt(3, o.measurementCount ? *o.measurementCount : unsigned(o.measurements.size()));
    Marks(w, 4, o.measurements);
    w.UInt(5, o.textCount ? *o.textCount : unsigned(o.texts.size()));
    Marks(w, 6, o.texts);
    OptionalText(w, 7, o.unitName);
    OptionalUInt(w, 8, o.precision);
    return w;
}

// Writes the view settings of a video display and then its overlays, the count first. The image is
// referred to by imageGuid; no picture is embedded at this level, though an overlay may carry one.
OtkFileWriter OtkExperimentFixture::VideoCompartment(const Video& v)
{
    OtkFileWriter w;
    OptionalInt(w, 0, v.cameraRef);
    OptionalInt(w, 1, v.imageGuid);
    OptionalDouble(w, 2, v.zoom);
    OptionalInt(w, 3, v.panX);
    OptionalInt(w, 4, v.panY);
    w.UInt(5, v.overlayCount ? *v.overlayCount : unsigned(v.overlays.size()));
    for (const Overlay& o : v.overlays)
        w.Child(6, OverlayCompartment(o));
    return w;
}

// Writes a bar graph. Tags 0 to 5 hold the same settings as in a line graph, but from there on the
// two layouts differ, so their code cannot simply be shared.
OtkFileWriter OtkExperimentFixture::BarGraphCompartment(const BarGraph& b)
{
    OtkFileWriter w;
    OptionalBool(w, 0, b.showStatistics);
    OptionalDouble(w, 1, b.xMinimum);
    OptionalDouble(w, 2, b.xMaximum);
    OptionalDouble(w, 3, b.yMinimum);
    OptionalDouble(w, 4, b.yMaximum);
    OptionalUInt(w, 5, b.activeRun);
    // The axes and renderer carry nothing into the page.
    w.Child(7, OtkFileWriter().Int(0, 1));
    OptionalBool(w, 12, b.statisticsToolActive);
    OptionalUInt(w, 13, b.selectedStats);
    OptionalBool(w, 14, b.showBarValues);
    Annotations(w, 15, b.annotations);
    w.Child(16, OtkFileWriter().Int(0, 1));
    OptionalUInt(w, 17, b.preferredDataSets);
    return w;
}

// Gives each kind of display its own tag from 0 to 8. The kinds do not exclude each other: if
// several are set, all are written, and if none is set, the compartment holds just the extra
// records. The table has the same layout as the digits and differs only in its tag.
OtkFileWriter OtkExperimentFixture::DisplayCompartment(const Display& d)
{
    OtkFileWriter w;
    if (d.table)
        w.Child(0, DigitsCompartment(*d.table));
    if (d.graph)
        w.Child(1, LineGraphCompartment(*d.graph));
    if (d.digits)
        w.Child(2, DigitsCompartment(*d.digits));
    if (d.meter)
        w.Child(3, MeterCompartment(*d.meter));
    if (d.text) {
        OtkFileWriter text;
        // With this flag the text display exists but has no element inside, so the text given in
        // d.text is not written and only makes the compartment appear.
        if (!d.textWithoutElement) {
            OtkFileWriter element;
            OptionalText(element, 6, *d.text);
            text.Child(1, element);
        }
        w.Child(4, text);
    }
    if (d.image) {
        OtkFileWriter image;
        image.Image(0, d.image->first, d.image->second);
        w.Child(5, image);
    }
    if (d.video)
        w.Child(6, VideoCompartment(*d.video));
    if (d.multiY)
        w.Child(7, MultiYCompartment(*d.multiY));
    if (d.bar)
        w.Child(8, BarGraphCompartment(*d.bar));
    w.Append(d.extra);
    return w;
}

// Decodes a small image kept in the source, so that tests needing picture data do not depend on a
// file on disk.
QByteArray OtkExperimentFixture::PngBytes()
{
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
}

// Builds the file and replaces whatever is at the path. The result is false if the file cannot be
// opened or not all bytes are accepted. The places are filled in before the file is opened, so
// they are set even when writing fails.
bool OtkExperimentFixture::Write(const QString& path, std::vector<BlockPlace>* places) const
{
    const QByteArray bytes = Build(places);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A sample period of zero or less means none: the field stays unset and Build writes no record for
// it.
OtkExperimentFixture::Sensor OtkExperimentFixture::MakeSensor(int compartmentId, int sensorId, double samplePeriod)
{
    Sensor s;
    s.compartmentId = compartmentId;
    s.sensorId = sensorId;
    if (samplePeriod > 0)
        s.samplePeriod = samplePeriod;
    return s;
}

// Leaves the pattern and the minimum inputs for the caller to set, as a timer made here needs only
// its type, compartment id and parameters.
OtkExperimentFixture::Timer OtkExperimentFixture::MakeTimer(int type, int compartmentId,
                                                            const std::vector<double>& parameters)
{
    Timer t;
    t.type = type;
    t.compartmentId = compartmentId;
    t.parameters = parameters;
    return t;
}

// Stores the same number in the description and in the value list, since the file keeps the two
// apart and they are matched by it. Each inner vector becomes one block, without being split by
// size; FullBlocks does that.
OtkExperimentFixture::Run OtkExperimentFixture::MakeRun(unsigned number, double interval,
                                                        const std::vector<std::vector<double>>& blocks,
                                                        const QString& name)
{
    Run r;
    r.description.number = number;
    // An interval of 0 marks the run as not fixed, yet the interval itself is still set, so both
    // records are written, holding 0 and 0. A test that wants the interval missing has to reset it
    // afterwards.
    r.description.fixedInterval = interval > 0;
    r.description.interval = interval;
    r.description.name = name;
    r.values.runNumber = number;
    for (const auto& b : blocks)
        r.values.blocks.push_back(Numbers(b));
    return r;
}

// Makes a measurement with a data part and no calculation. The name goes into the general data,
// while variable identifies the measurement itself.
OtkExperimentFixture::Measurement OtkExperimentFixture::MakeMeasurement(const QString& variable, int scope,
                                                                        const QString& name,
                                                                        const std::vector<Run>& runs, bool textData)
{
    Measurement m;
    m.variable = variable;
    m.scope = scope;
    DataPart data;
    data.general.name = name;
    // Set only when true, so that ordinary numeric data has no such record at all instead of one
    // holding 0.
    if (textData)
        data.general.textData = true;
    data.runs = runs;
    m.data = data;
    return m;
}

// Makes a measurement with a calculation and no data part, so it has no runs. The name is stored
// twice, in the calculation and in its general data. Every result gets the same variable and
// scope; a test using several calculations has to change them to tell them apart.
OtkExperimentFixture::Measurement OtkExperimentFixture::MakeCalculation(const QString& name,
                                                                        const QString& expression)
{
    Measurement m;
    m.variable = QStringLiteral("#1");
    m.scope = 2;
    Calculation c;
    c.name = name;
    c.expression = expression;
    GeneralData general;
    general.name = name;
    c.general = general;
    m.calculation = c;
    return m;
}

// The arguments start with the rate and are not in record order: rateUnit comes first here but is
// record 2, after the mode and the rate index. Passing std::nullopt leaves the matching record
// out.
OtkExperimentFixture::SamplingOptions OtkExperimentFixture::MakeSampling(
    std::optional<int> rateUnit, std::optional<unsigned> rateIndex, std::optional<int> mode,
    std::optional<int> stopCondition, std::optional<double> stopTime, std::optional<int> stopUnit)
{
    SamplingOptions s;
    s.rateUnit = rateUnit;
    s.rateIndex = rateIndex;
    s.mode = mode;
    s.stopCondition = stopCondition;
    s.stopTime = stopTime;
    s.stopUnit = stopUnit;
    return s;
}

// Makes the binary datasheet that a sensor can carry in its datasheet field. Each entry is an id
// paired with the name and units of the measurement. Ids are cut to 16 bits, so 65543 would become
// 7.
QByteArray OtkExperimentFixture::DatasheetImage(
    int sensorId, const QByteArray& name,
    const std::vector<std::pair<int, std::pair<QByteArray, QByteArray>>>& measurements)
{
    DataSheetImageBuilder b;
    b.sensorID = quint16(sensorId);
    b.name = name;
    for (const auto& m : measurements) {
        DataSheetImageBuilder::Measurement measurement;
        measurement.id = quint16(m.first);
        measurement.name = m.second.first;
        measurement.units = m.second.second;
        // The descriptor comes from the same builder that assembles the image at the end, so this
        // has to happen before Build.
        measurement.descriptor = b.Descriptor(1, QByteArray(1, '\x02'));
        measurement.maximum = 10;
        b.measurements << measurement;
    }
    return b.Build();
}

// A small catalogue for looking up the sensors named in a test file. The Tag values are keys into
// kStrings, so TempTag leads to "Temperature", and UnitGroup refers to a group by its Tag, not its
// ID. Several sensors share TimerTag and differ in their measurements. Entries with ID 100 or 101
// carry a variable name and a fixed value. The raw string keeps its line breaks and indentation.
const char* const OtkExperimentFixture::kCatalogue = R"(<Datasheets>
<Sensors>
  <Sensor ID="7" Tag="TempTag">
    <Measurement ID="1" NameTag="Temp" UnitType="degC" Type="RawAnalog" DataSize="2"/>
    <Measurement ID="100" NameTag="Offset" JXVarName="k" Value="2.5"/>
  </Sensor>
  <Sensor ID="1129" Tag="AdapterTag" NumInputs="2"><Measurement ID="1" NameTag="State"/></Sensor>
  <Sensor ID="22128" Tag="GateTag"><Measurement ID="1" NameTag="Gate"/></Sensor>
  <Sensor ID="22133" Tag="PadTag"><Measurement ID="1" NameTag="Pad"/></Sensor>
  <Sensor ID="23001" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/><Measurement ID="100" NameTag="Flag" JXVarName="d" Value="0.05"/></Sensor>
  <Sensor ID="23002" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/><Measurement ID="2" NameTag="T2"/><Measurement ID="100" NameTag="Flag" JXVarName="d" Value="0.05"/></Sensor>
  <Sensor ID="23003" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/><Measurement ID="2" NameTag="T2"/></Sensor>
  <Sensor ID="23004" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/></Sensor>
  <Sensor ID="23005" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/></Sensor>
  <Sensor ID="23006" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/><Measurement ID="100" NameTag="Flag" JXVarName="d" Value="0.05"/></Sensor>
  <Sensor ID="23007" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/><Measurement ID="100" NameTag="A" JXVarName="a" Value="1"/><Measurement ID="101" NameTag="B" JXVarName="b" Value="2"/></Sensor>
  <Sensor ID="23008" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/></Sensor>
  <Sensor ID="23010" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/><Measurement ID="100" NameTag="Flag" JXVarName="d" Value="0.05"/></Sensor>
  <Sensor ID="23011" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/></Sensor>
</Sensors>
<GenericMeasurements><Measurement ID="1" Tag="Time" UnitGroup="S"/><Measurement ID="3" Tag="Temperature" UnitGroup="T"/></GenericMeasurements>
<Units>
  <UnitGroup ID="1" Tag="S"><Unit ID="0" Tag="s"/></UnitGroup>
  <UnitGroup ID="15" Tag="T"><Unit ID="0" Tag="degC"/><Unit ID="1" Tag="degF"/></UnitGroup>
</Units>
<Interfaces><Interface ID="3"><Channel ID="1" Type="Trelis" ChannelIDTag="CH1"/></Interface></Interfaces>
</Datasheets>)";

// The display texts for the catalogue, grouped by section. The keys must match the Tag values of
// the sensors and units in kCatalogue exactly, so a tag added there needs a line here if its text
// is to be found.
const char* const OtkExperimentFixture::kStrings = "[SensorStrings]\nTempTag=Temperature\nAdapterTag=Adapter\n"
                                                   "GateTag=Gate\nPadTag=Pad\nTimerTag=Timer\n"
                                                   "[UnitStrings]\ns=s\ndegC=\u00B0C\ndegF=\u00B0F\n";

} // namespace OstranaTest
