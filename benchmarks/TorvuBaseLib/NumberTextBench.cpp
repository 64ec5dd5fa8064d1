// Number text of 1 million doubles against std::to_chars in the same format,
// written into a QString as ours are (the same texts as QString::number's),
// and against QString::number itself as the default.
#include "BenchCompare.h"

#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <charconv>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

const int kCount = 1000000;

// Readings as instruments give them: both signs, magnitudes from 0.01 to 1e6
// spread evenly over the decades (none of them switches to scientific).
const std::vector<double>& Values()
{
    static const std::vector<double> values = [] {
        std::vector<double> v(kCount);
        std::mt19937_64 random(1000000);
        for (double& x : v) {
            const double decades = -2.0 + 8.0 * double(random() >> 11) * 0x1.0p-53;
            x = std::pow(10.0, decades);
            if (random() & 1)
                x = -x;
        }
        return v;
    }();
    return values;
}

// The texts the application installs in English.
void InstallTexts()
{
    ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings.mDecimalPoint = QStringLiteral(".");
    ZNumberFormatter::UpdateCurrentLocaleSettings();
    ZNumberFormatter::mPositiveSign = QStringLiteral("+");
    ZNumberFormatter::mNegativeSign = QStringLiteral("-");
    ZNumberFormatter::mScientificX10ToTheFormat = QStringLiteral("%1x10%2");
    ZNumberFormatter::mScientificENotationFormat = QStringLiteral("%1E%2");
    ZNumberFormatter::mNotANumber = QStringLiteral("NAN");
}

struct Format
{
    const char* name;
    NumericOutputFormatMode mode;
    int digits;
    char qtFormat;
    int qtPrecision;
    std::chars_format charsFormat;
    // FNV-1a of all texts, recorded from the digit-by-digit build before it
    // was made fast.
    std::uint64_t recordedHash;
};

const Format kFixed2 = {"fixed 2", FixedDecimals, 2, 'f', 2, std::chars_format::fixed, 0x60ef76a40d0605e4ull};
const Format kFixed6 = {"fixed 6", FixedDecimals, 6, 'f', 6, std::chars_format::fixed, 0x5a7b803345888887ull};
const Format kSignificant6 = {"6 significant", SignificantFigures, 6, 'g', 6, std::chars_format::general,
                              0x3f99d79b57cf9960ull};

// std::to_chars's text of the value in a QString.
inline QString CharsText(double v, const Format& f)
{
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v, f.charsFormat, f.qtPrecision);
    return QString::fromLatin1(buffer, int(r.ptr - buffer));
}

std::uint64_t Fnv(std::uint64_t h, const QString& s)
{
    for (const QChar c : s)
        h = (h ^ c.unicode()) * 1099511628211ull;
    return (h ^ 0x10000) * 1099511628211ull;
}

// The product's texts are those of the recorded build, and each stands for the
// same number as QString::number's to within one unit of its last digit (the
// product rounds half away from zero on its own digit arithmetic, Qt rounds
// the binary value exactly; 'g' also drops trailing zeros).
bool CheckFormat(const Format& f)
{
    InstallTexts();
    ZNumberFormatter formatter(0.0, f.mode, f.digits);
    std::uint64_t hash = 1469598103934665603ull;
    int sameText = 0;
    int within = 0;
    for (const double v : Values()) {
        const QString ours = formatter.GetTextualRepresentation(v);
        const QString qt = QString::number(v, f.qtFormat, f.qtPrecision);
        hash = Fnv(hash, ours);
        QString trimmed = ours;
        if (f.qtFormat == 'g' && trimmed.contains(QLatin1Char('.'))) {
            while (trimmed.endsWith(QLatin1Char('0')))
                trimmed.chop(1);
            if (trimmed.endsWith(QLatin1Char('.')))
                trimmed.chop(1);
        }
        if (trimmed == qt) {
            ++sameText;
            ++within;
            continue;
        }
        const double unit = f.mode == FixedDecimals ? std::pow(10.0, -f.digits)
                                                    : std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 5);
        bool okOurs = false;
        bool okQt = false;
        const double a = ours.toDouble(&okOurs);
        const double b = qt.toDouble(&okQt);
        if (okOurs && okQt && std::fabs(a - b) <= 1.01 * unit)
            ++within;
        else if (within - sameText < 5)
            std::fprintf(stderr, "%s: %.17g gives %s, QString::number %s\n", f.name, v,
                         ours.toUtf8().constData(), qt.toUtf8().constData());
    }
    std::printf("  %s: %d of %d texts as QString::number's, %d within one unit of the last digit\n", f.name,
                sameText, kCount, within);
    if (hash != f.recordedHash)
        std::fprintf(stderr, "%s: texts hash to 0x%016" PRIx64 ", recorded 0x%016" PRIx64 "\n", f.name, hash,
                     f.recordedHash);
    return within == kCount && hash == f.recordedHash;
}

// std::to_chars writes QString::number's texts, byte for byte.
bool CheckChars(const Format& f)
{
    for (const double v : Values()) {
        const QString chars = CharsText(v, f);
        const QString qt = QString::number(v, f.qtFormat, f.qtPrecision);
        if (chars != qt) {
            std::fprintf(stderr, "%s: %.17g gives %s, QString::number %s\n", f.name, v, chars.toUtf8().constData(),
                         qt.toUtf8().constData());
            return false;
        }
    }
    return true;
}

void RunChars(benchmark::State& state, const Format& f)
{
    for (auto _ : state) {
        for (const double v : Values()) {
            const QString text = CharsText(v, f);
            benchmark::DoNotOptimize(text.constData());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void RunOstrana(benchmark::State& state, const Format& f)
{
    InstallTexts();
    ZNumberFormatter formatter(0.0, f.mode, f.digits);
    for (auto _ : state) {
        for (const double v : Values()) {
            const QString text = formatter.GetTextualRepresentation(v);
            benchmark::DoNotOptimize(text.constData());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void RunQt(benchmark::State& state, const Format& f)
{
    for (auto _ : state) {
        for (const double v : Values()) {
            const QString text = QString::number(v, f.qtFormat, f.qtPrecision);
            benchmark::DoNotOptimize(text.constData());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

} // namespace

OSTRANA_BENCH_CHECK("number text fixed 2") { return CheckFormat(kFixed2); }
OSTRANA_BENCH_CHECK("number text fixed 6") { return CheckFormat(kFixed6); }
OSTRANA_BENCH_CHECK("number text 6 significant") { return CheckFormat(kSignificant6); }
OSTRANA_BENCH_CHECK("to_chars fixed 2 = QString::number") { return CheckChars(kFixed2); }
OSTRANA_BENCH_CHECK("to_chars fixed 6 = QString::number") { return CheckChars(kFixed6); }
OSTRANA_BENCH_CHECK("to_chars 6 significant = QString::number") { return CheckChars(kSignificant6); }

static void NumberTextFixed2_Baseline(benchmark::State& s) { RunChars(s, kFixed2); }
static void NumberTextFixed2_BaselineDefault(benchmark::State& s) { RunQt(s, kFixed2); }
static void NumberTextFixed2_Ostrana(benchmark::State& s) { RunOstrana(s, kFixed2); }
static void NumberTextFixed6_Baseline(benchmark::State& s) { RunChars(s, kFixed6); }
static void NumberTextFixed6_BaselineDefault(benchmark::State& s) { RunQt(s, kFixed6); }
static void NumberTextFixed6_Ostrana(benchmark::State& s) { RunOstrana(s, kFixed6); }
static void NumberTextSignificant6_Baseline(benchmark::State& s) { RunChars(s, kSignificant6); }
static void NumberTextSignificant6_BaselineDefault(benchmark::State& s) { RunQt(s, kSignificant6); }
static void NumberTextSignificant6_Ostrana(benchmark::State& s) { RunOstrana(s, kSignificant6); }
BENCHMARK(NumberTextFixed2_Baseline)->Name("NumberText1M/Fixed2/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(NumberTextFixed2_BaselineDefault)->Name("NumberText1M/Fixed2/BaselineDefault")->Unit(benchmark::kMillisecond);
BENCHMARK(NumberTextFixed2_Ostrana)->Name("NumberText1M/Fixed2/Ostrana")->Unit(benchmark::kMillisecond);
BENCHMARK(NumberTextFixed6_Baseline)->Name("NumberText1M/Fixed6/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(NumberTextFixed6_BaselineDefault)->Name("NumberText1M/Fixed6/BaselineDefault")->Unit(benchmark::kMillisecond);
BENCHMARK(NumberTextFixed6_Ostrana)->Name("NumberText1M/Fixed6/Ostrana")->Unit(benchmark::kMillisecond);
BENCHMARK(NumberTextSignificant6_Baseline)->Name("NumberText1M/Significant6/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(NumberTextSignificant6_BaselineDefault)
    ->Name("NumberText1M/Significant6/BaselineDefault")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(NumberTextSignificant6_Ostrana)->Name("NumberText1M/Significant6/Ostrana")->Unit(benchmark::kMillisecond);
