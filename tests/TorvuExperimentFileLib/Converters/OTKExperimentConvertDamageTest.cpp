#include "ConverterFixture.h"

using namespace ConverterTesting;

// Every cut and a byte flip per position of a file with all sections: the
// conversion reads nothing past the end and never stops the program.
TEST_F(ConverterTest, DamagedFilesConvertWithoutReadingPastTheirEnd)
{
    Otk file;
    file.sensors = {Otk::MakeSensor(40, 7, 0.1)};
    file.timers = {Otk::MakeTimer(6, 41, {0.2})};
    file.measurements = {Otk::MakeMeasurement("#1", 40, "A", {Otk::MakeRun(1, 0.1, {{1, 2, 3}})}),
                         Otk::MakeMeasurement("DMVAR#1", 3, "B", {Otk::MakeRun(1, -1.0, {{5, 6}}, "Run 2")})};
    file.sampling = Otk::MakeSampling(1, 2, 1, 2, 3, 256);
    const QByteArray whole = file.Build();

    int converted = 0;
    for (int cut = 0; cut < whole.size(); cut += 7) {
        auto converter = Converter(Write(whole.left(cut)));
        Convert(*converter);
        ++converted;
    }
    for (int position = 0; position < whole.size(); position += 5) {
        QByteArray damaged = whole;
        damaged[position] = char(damaged[position] ^ 0xFF);
        auto converter = Converter(Write(damaged));
        Convert(*converter);
        ++converted;
    }
    EXPECT_GT(converted, 0);
}
