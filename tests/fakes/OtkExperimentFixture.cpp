/*
 * Turns a description of an experiment, held in plain structs, into the bytes of a file made of
 * nested, tagged compartments. Build fills a root writer with the setup, data and sampling parts,
 * and the helpers above it each return the writer for one compartment, which the parent adds as a
 * child. Unset optional fields produce no record, and explicit counts can replace the computed
 * ones, so tests can describe incomplete or inconsistent files. Data blocks are marked while they
 * are written, which lets Build report where each one ended up. The Make functions fill in the
 * structs for common cases.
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
    w.DataValue(tag, 4, number, QString());
}

// Tests for null, not for empty: QString() leaves the record out, while a non-null empty string
// still writes one. Tests can thus tell a missing text from a blank one.
void OptionalText(OtkFileWriter& w, std::int16_t tag, const QString& text)
{
    if (!text.isNull())
        w.Text(tag, text);
}

OtkFileWriter UnitPropertiesCompartment(const Fixture::UnitProperties& u)
{
    OtkFileWriter w;
    if (u.unitId)
        w.Int(0, *u.unitId);
    // The position in this array decides the tag: entry i is written with tag i + 1, so
    // displayMaximum gets 1 and accuracy gets 5. Reordering the entries would change the file
    // layout.
    const std::optional<double> doubles[] = {u.displayMaximum, u.defaultMinimum, u.defaultMaximum, u.displayMinimum,
                                             u.accuracy};
    for (int i = 0; i < 5; ++i)
        if (doubles[i])
            w.Double(std::int16_t(i + 1), *doubles[i]);
    if (u.unitType)
        w.Int(6, *u.unitType);
    // A number format without records is left out altogether instead of being written as an empty
    // compartment.
    if (!u.numberFormat.Records().isEmpty())
        w.Child(7, u.numberFormat);
    return w;
}

// Serves both measurements and calculations. A calculation passes an empty run list, so it gets no
// run descriptions and a count of 0 unless runDescriptionCount says otherwise.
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
        w.Int(5, 1);
        // Element 2 of tag 6 is the one read; element 1 stays empty.
        w.Child(6, OtkFileWriter()).Child(6, properties);
    }
    // Counts only the runs that get a description below: three runs, one of them not described,
    // give 2. An explicit runDescriptionCount replaces this number without changing which
    // descriptions are written.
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
        // The stored number is the highest index, not the size, so three units write 2. An
        // explicit count is written as it stands.
        const int count = g.units->count ? *g.units->count : int(g.units->units.size()) - 1;
        // An empty list without an explicit count would come out as -1, so the record is skipped
        // in that case.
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

// Writes the values of one run. The item count is the sum over the blocks, so blocks of 3 and 2
// items give 5, unless the list carries its own count.
OtkFileWriter DataListCompartment(const Fixture::DataList& list, int markBase)
{
    unsigned items = 0;
    for (const Fixture::Block& b : list.blocks)
        items += unsigned(b.size());
    OtkFileWriter w;
    if (list.runNumber)
        w.UInt(0, *list.runNumber);
    w.UInt(1, list.count ? *list.count : items);
    int block = 0;
    // The mark is set just before the bytes it belongs to, and its id grows by one per block.
    // Build later recovers the block number from that id, so the order of blocks must match the
    // order of marks.
    for (const Fixture::Block& b : list.blocks)
        w.Mark(markBase + block++).Bytes(3, Fixture::BlockBytes(b), true);
    w.Append(list.extra);
    return w;
}

OtkFileWriter CalculationCompartment(const Fixture::Calculation& c)
{
    OtkFileWriter w;
    OptionalText(w, 0, c.name);
    // Without hasExpression the expression text, the modes and the variables are all left out,
    // even if they are set.
    if (c.hasExpression) {
        OtkFileWriter expression;
        OptionalText(expression, 1, c.expression);
        OptionalText(expression, 1016, c.variableName);
        if (c.angleMode)
            expression.Int(1015, *c.angleMode);
        if (c.alignmentMode)
            expression.Int(1017, *c.alignmentMode);
        // Each variable becomes its own child with tag 1000, in list order, holding just the
        // fields that are set.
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
    // The empty list stands for the runs, which a calculation's general data does not have.
    if (c.general)
        w.Child(2, GeneralDataCompartment(*c.general, {}));
    w.Append(c.extra);
    return w;
}

// Marks: per measurement and run room for 4096 blocks.
constexpr int kBlocksPerRun = 4096;
// One measurement takes 4096 * 4096 = 16777216 ids, so a 32-bit int has room for measurements 0 to
// 127. A run or block index of 4096 or more would run into the ids of its neighbour.
constexpr int kRunsPerMeasurement = 4096;

// Gives the id of a run's first block. Measurement 1, run 2 starts at (1 * 4096 + 2) * 4096 =
// 16785408, and its block 5 has id 16785413.
int MarkBase(int measurement, int run)
{
    return (measurement * kRunsPerMeasurement + run) * kBlocksPerRun;
}

} // namespace

// Packs the items one after another, each behind a 32-bit length that does not count itself. A
// plain number has a value of 12 bytes, the attribute word and the double, so its length field
// says 12 and the item takes 16 bytes. An item without a number has attribute 0 and goes straight
// on to its text.
QByteArray OtkExperimentFixture::BlockBytes(const Block& block)
{
    QByteArray bytes;
    for (const Item& item : block) {
        QByteArray value = OtkFileWriter::U32(item.number ? 4u : 0u);
        if (item.number)
            value += OtkFileWriter::F64(*item.number);
        value += OtkFileWriter::Units(item.text);
        bytes += OtkFileWriter::U32(std::uint32_t(value.size())) + value;
    }
    return bytes;
}

// Wraps plain numbers as items without text, keeping their order.
std::vector<OtkExperimentFixture::Item> OtkExperimentFixture::Numbers(const std::vector<double>& numbers)
{
    std::vector<Item> items;
    items.reserve(numbers.size());
    for (double n : numbers)
        items.push_back({n, QString()});
    return items;
}

std::vector<OtkExperimentFixture::Block> OtkExperimentFixture::FullBlocks(const std::vector<double>& numbers)
{
    // A number item is 16 bytes: its length, the attribute word and the number.
    const size_t perBlock = kBlockLimit / 16;
    // Every block but the last is filled up to perBlock items. If perBlock were 100, 250 numbers
    // would give blocks of 100, 100 and 50. No numbers give no blocks, not one empty block.
    std::vector<Block> blocks;
    for (size_t first = 0; first < numbers.size(); first += perBlock) {
        const size_t last = std::min(numbers.size(), first + perBlock);
        blocks.push_back(Numbers(std::vector<double>(numbers.begin() + long(first), numbers.begin() + long(last))));
    }
    return blocks;
}

// Builds the file in memory without changing the fixture, so it can be called again after a test
// has altered a field. The places argument may be null; otherwise its old content is dropped and
// it receives one entry per marked block.
QByteArray OtkExperimentFixture::Build(std::vector<BlockPlace>* places) const
{
    OtkFileWriter root;
    OptionalText(root, 1, version);
    if (hasSetup) {
        OtkFileWriter setup;
        // Counts every sensor, including those skipped below because stored is false. Three
        // sensors with one not stored give a count of 3 but two compartments, unless sensorCount
        // overrides it.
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
            // The image size goes in front of the image as its own record; with no image, both
            // records are left out.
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
            // All parameters share tag 2, so only their order tells them apart.
            for (double p : t.parameters)
                timer.Double(2, p);
            // The pattern is split into two runs of records: all first values under tag 3, then
            // all second values under tag 4. Steps (1, 10) and (0, 20) are written as 1, 0 and
            // then 10, 20, so a pair is matched by position.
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
        // As with the sensors, entries that are not stored still count here.
        data.UShort(2, measurementCount ? *measurementCount : std::uint16_t(measurements.size()));
        for (size_t m = 0; m < measurements.size(); ++m) {
            const Measurement& entry = measurements[m];
            // A skipped entry keeps its index. The measurement number in a BlockPlace therefore
            // refers to the measurements vector, not to the position among the compartments in the
            // file.
            if (!entry.stored)
                continue;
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
                if (d.hasGeneral)
                    part.Child(2, GeneralDataCompartment(d.general, d.runs));
                // Counts all runs, including those whose listed flag is false and which get no
                // data list below. Such a run can still have its description in the general data
                // above.
                part.Int(3, d.runCount ? *d.runCount : int(d.runs.size()));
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
    // The options sit three levels down: root tag 4, then tag 1, then tag 2. The extra records of
    // the two enclosing compartments are written only when sampling is set, since those
    // compartments do not exist otherwise.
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
        OtkFileWriter workbook;
        workbook.Child(2, options).Append(workbookExtra);
        OtkFileWriter workspace;
        workspace.Child(1, workbook).Append(workspaceExtra);
        root.Child(4, workspace);
    }
    OptionalText(root, 5, language);
    root.Append(rootExtra);

    const QByteArray bytes = root.Build();
    if (places) {
        places->clear();
        // Undoes MarkBase: id 16785413 divided by 4096 gives 4098 with remainder 5, and 4098
        // divided by 4096 gives 1 with remainder 2. That is measurement 1, run 2, block 5.
        for (const OtkFileWriter::Place& p : root.Places()) {
            const int run = p.id / kBlocksPerRun;
            places->push_back({run / kRunsPerMeasurement, run % kRunsPerMeasurement, p.id % kBlocksPerRun, p.offset,
                               p.length});
        }
    }
    return bytes;
}

// Replaces an existing file. Returns false if the file cannot be opened or takes fewer bytes than
// were built; places is filled in either case, because the bytes are built first.
bool OtkExperimentFixture::Write(const QString& path, std::vector<BlockPlace>* places) const
{
    const QByteArray bytes = Build(places);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

OtkExperimentFixture::Sensor OtkExperimentFixture::MakeSensor(int compartmentId, int sensorId, double samplePeriod)
{
    Sensor s;
    s.compartmentId = compartmentId;
    s.sensorId = sensorId;
    // A period of 0 or less leaves the field as it is, so by passing 0 a test can avoid setting
    // one.
    if (samplePeriod > 0)
        s.samplePeriod = samplePeriod;
    return s;
}

OtkExperimentFixture::Timer OtkExperimentFixture::MakeTimer(int type, int compartmentId,
                                                            const std::vector<double>& parameters)
{
    Timer t;
    t.type = type;
    t.compartmentId = compartmentId;
    t.parameters = parameters;
    return t;
}

// Stores the same number in the description and in the data list, so the two agree. Each inner
// vector becomes exactly one block, however long it is; FullBlocks is the function that splits by
// size.
OtkExperimentFixture::Run OtkExperimentFixture::MakeRun(unsigned number, double interval,
                                                        const std::vector<std::vector<double>>& blocks,
                                                        const QString& name)
{
    Run r;
    r.description.number = number;
    // An interval of 0 or less marks the run as not fixed, but the interval itself is still set
    // and written.
    r.description.fixedInterval = interval > 0;
    r.description.interval = interval;
    r.description.name = name;
    r.values.runNumber = number;
    for (const auto& b : blocks)
        r.values.blocks.push_back(Numbers(b));
    return r;
}

OtkExperimentFixture::Measurement OtkExperimentFixture::MakeMeasurement(const QString& variable, int scope,
                                                                        const QString& name,
                                                                        const std::vector<Run>& runs, bool textData)
{
    Measurement m;
    m.variable = variable;
    m.scope = scope;
    DataPart data;
    data.general.name = name;
    // When textData is false the field stays untouched instead of being set to false, so this
    // function adds no such record to the file.
    if (textData)
        data.general.textData = true;
    data.runs = runs;
    m.data = data;
    return m;
}

// Makes a measurement with a calculation and no data part, so Build writes its tag 3 child but no
// tag 4 child. The name is stored twice, in the calculation and in its general data.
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

// The arguments do not follow the record order: rate unit and rate index come before mode. As they
// are nearly all optional numbers that convert to one another, swapped arguments would still
// compile. An argument of std::nullopt leaves its record out.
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

// Each entry pairs a measurement ID with its name and units, in that order. All measurements get
// the same kind of descriptor and a maximum of 10.
QByteArray OtkExperimentFixture::DatasheetImage(
    int sensorId, const QByteArray& name,
    const std::vector<std::pair<int, std::pair<QByteArray, QByteArray>>>& measurements)
{
    DataSheetImageBuilder b;
    // The image holds 16-bit IDs, so larger numbers wrap: 65537 would become 1.
    b.sensorID = quint16(sensorId);
    b.name = name;
    for (const auto& m : measurements) {
        DataSheetImageBuilder::Measurement measurement;
        measurement.id = quint16(m.first);
        measurement.name = m.second.first;
        measurement.units = m.second.second;
        measurement.descriptor = b.Descriptor(1, QByteArray(1, '\x02'));
        measurement.maximum = 10;
        b.measurements << measurement;
    }
    return b.Build();
}

// The sensor and unit tags in this catalogue are the keys of kStrings below, where TempTag, for
// example, stands for Temperature. Sensors that share TimerTag share one text as well. Keep the
// two constants in step when adding a sensor or a unit.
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

// The degree sign is written as an escape, so the source itself stays plain ASCII.
const char* const OtkExperimentFixture::kStrings = "[SensorStrings]\nTempTag=Temperature\nAdapterTag=Adapter\n"
                                                   "GateTag=Gate\nPadTag=Pad\nTimerTag=Timer\n"
                                                   "[UnitStrings]\ns=s\ndegC=\u00B0C\ndegF=\u00B0F\n";

} // namespace OstranaTest
