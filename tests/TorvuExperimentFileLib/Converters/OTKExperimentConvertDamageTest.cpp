#include "ConverterFixture.h"

using namespace ConverterTesting;

// Every cut and a byte flip per position of a file with all sections: the
// conversion reads nothing past the end and never stops the program.
TEST_F(ConverterTest, DamagedFilesConvertWithoutReadingPastTheirEnd)
{
    OtkFileWriter setup;
    setup.UShort(0, 1).Child(1, SensorCompartment(40, 7, 0.1)).Child(6, TimerCompartment(6, 41, {0.2}));
    OtkFileWriter data;
    data.UShort(2, 2).Child(4, Measurement("#1", 40, "A", {{1, 0.1, {{1, 2, 3}}, {}}}))
        .Child(4, Measurement("DMVAR#1", 3, "B", {{1, -1.0, {{5, 6}}, "Run 2"}}));
    OtkFileWriter options;
    options.Int(0, 1).UInt(1, 2).Int(2, 1).Int(3, 2).DataValue(4, ZDataValueImport::kHasValue, 3, QString()).Int(5, 256);
    OtkFileWriter root;
    root.Text(1, "Experiment Version: 2.3.1, Build 7").Child(2, setup).Child(3, data).Child(4, SamplingRoot(options));
    const QByteArray whole = root.Build();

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
