// Number text of 1 million doubles against std::to_chars in the same format,
// written into a QString as ours are (the same texts as QString::number's),
// and against QString::number itself as the default. Before timing, every
// text of ours is compared byte for byte with the exact rounding.
#include "BenchCompare.h"

#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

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
};

const Format kFixed2 = {"fixed 2", FixedDecimals, 2, 'f', 2, std::chars_format::fixed};
const Format kFixed6 = {"fixed 6", FixedDecimals, 6, 'f', 6, std::chars_format::fixed};
const Format kSignificant6 = {"6 significant", SignificantFigures, 6, 'g', 6, std::chars_format::general};

// std::to_chars's text of the value in a QString.
inline QString CharsText(double v, const Format& f)
{
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v, f.charsFormat, f.qtPrecision);
    return QString::fromLatin1(buffer, int(r.ptr - buffer));
}

// Whether a (> 0) is exactly half a unit of 10^place off a multiple of it:
// for place <= 0 a times 2^(1 - place) is an odd integer, for place >= 1 the
// integer a is 5 10^(place - 1) more than a multiple of 10^place.
bool IsHalfAt(double a, int place)
{
    if (place <= 0) {
        const double scaled = std::ldexp(a, 1 - place);
        return scaled < 0x1p63 && scaled == std::floor(scaled) && std::uint64_t(scaled) % 2 == 1;
    }
    if (!(a < 0x1p63) || a != std::floor(a) || place > 18)
        return false;
    std::uint64_t unit = 1;
    for (int i = 0; i < place; ++i)
        unit *= 10;
    return std::uint64_t(a) % unit == unit / 2;
}

// The text of |v| rounded half up (a half away from zero) at the last digit
// the format shows, from std::to_chars's exact rounding: at an exact half,
// where to_chars goes to the even digit, from the next double away from zero.
// Significant figures are laid out as ours: S digits, no exponent.
QString ExactText(double v, const Format& f)
{
    const double a = std::fabs(v);
    char buffer[400];
    int place = -f.digits;
    if (f.mode == SignificantFigures) {
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer - 1, a,
                                                     std::chars_format::scientific, 40);
        *r.ptr = '\0';
        const char* e = std::find(buffer, r.ptr, 'e');
        place = std::atoi(e + 1) - f.digits + 1;
    }
    const double rounded = IsHalfAt(a, place) ? std::nextafter(a, HUGE_VAL) : a;
    QString text;
    if (f.mode == FixedDecimals) {
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed,
                                                     f.digits);
        text = QString::fromLatin1(buffer, int(r.ptr - buffer));
    } else {
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer - 1, rounded,
                                                     std::chars_format::scientific, f.digits - 1);
        *r.ptr = '\0';
        const char* e = std::find(buffer, r.ptr, 'e');
        const int exponent = std::atoi(e + 1);
        std::string digits;
        for (const char* p = buffer; p < e; ++p)
            if (*p != '.')
                digits += *p;
        const int S = f.digits;
        std::string t;
        if (exponent >= S - 1)
            t = digits + std::string(size_t(exponent - S + 1), '0');
        else if (exponent >= 0)
            t = digits.substr(0, size_t(exponent + 1)) + "." + digits.substr(size_t(exponent + 1));
        else
            t = "0." + std::string(size_t(-exponent - 1), '0') + digits;
        text = QString::fromStdString(t);
    }
    const auto nonZero = [](QChar c) { return c >= QLatin1Char('1') && c <= QLatin1Char('9'); };
    if (v < 0 && std::any_of(text.begin(), text.end(), nonZero))
        text.prepend(QLatin1Char('-'));
    return text;
}

// Every text of the product is the exact rounding of its value, byte for byte.
bool CheckFormat(const Format& f)
{
    InstallTexts();
    ZNumberFormatter formatter(0.0, f.mode, f.digits);
    int differ = 0;
    for (const double v : Values()) {
        const QString ours = formatter.GetTextualRepresentation(v);
        const QString exact = ExactText(v, f);
        if (ours != exact && differ++ < 5)
            std::fprintf(stderr, "%s: %.17g gives %s, exactly %s\n", f.name, v, ours.toUtf8().constData(),
                         exact.toUtf8().constData());
    }
    std::printf("  %s: %d of %d texts differ from the exact rounding\n", f.name, differ, kCount);
    return differ == 0;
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
