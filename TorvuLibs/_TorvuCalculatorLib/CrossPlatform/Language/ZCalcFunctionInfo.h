/*
 * Defines the numbering of functions, arguments, processing kinds and Greek letters, and the class
 * that looks them up. A typical caller turns a FuncType into a row with GetFunctionIndex, then
 * asks for that row's arguments, result and processing kind. Some getters have one overload for
 * rows and one for types, so the static type of the argument decides how a number is read.
 * Returned char pointers remain the property of the class or its tables, and callers must not free
 * them.
 */
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>

namespace ZCalcParserLib {

// The values are written out because they are stored in the function table and serve as keys for
// localized names. The value 27 is not used, so a type must not be taken as a row number.
enum FuncType {
    FuncAdd = 0, FuncSubtract = 1, FuncMultiply = 2, FuncDivide = 3, FuncLess = 4, FuncGreater = 5,
    FuncLessEqual = 6, FuncGreaterEqual = 7, FuncEqual = 8, FuncNotEqual = 9, FuncPower = 10,
    FuncSin = 11, FuncCos = 12, FuncTan = 13, FuncArcSin = 14, FuncArcCos = 15, FuncArcTan = 16,
    FuncExp = 17, FuncTenPower = 18, FuncPow = 19, FuncReciprocal = 20, FuncAbs = 21, FuncSquare = 22,
    FuncLn = 23, FuncLog = 24, FuncSqrt = 25, FuncFactorial = 26, FuncNot = 28, FuncAnd = 29,
    FuncOr = 30, FuncXor = 31, FuncNand = 32, FuncNor = 33, FuncMin = 34, FuncMax = 35, FuncAvg = 36,
    FuncStdDev = 37, FuncCount = 38, FuncSum = 39, FuncIntegral = 40, FuncDerivative = 41,
    FuncFirst = 42, FuncPrevious = 43, FuncPeriod = 44, FuncAmplitude = 45, FuncPeakAmp = 46,
    FuncLimit = 47, FuncFilter = 48, FuncSmooth = 49, FuncAvgFilter = 50, FuncChgFilter = 51,
    FuncTimeFilter = 52, FuncRandom = 53, FuncMod = 54, FuncInRange = 55, FuncTimeOf = 56,
    FuncValueAt = 57, FuncTimeAt = 58, FuncTimeAtValue = 59, FuncOutputSwitch = 60,
    FuncOutputVoltage = 61, FuncOutputState = 62, FuncNeg = 63, FuncDiff = 64, FuncFinalValue = 65,
    FuncSingleMin = 66, FuncSingleMax = 67, FuncSingleAvg = 68, FuncSingleStdDev = 69,
    FuncSingleCount = 70, FuncSingleSum = 71, FuncUnknown = 72
};

// Each table row stores these numbers for its arguments and its result; ArgNone also answers
// queries for arguments that do not exist.
enum ArgType {
    ArgNone = 0,
    ArgNumber = 1,
    ArgMeasurement = 2,
    ArgNumberOrMeasurement = 3,
    ArgNumberLiteral = 4,
    ArgIntegerAtLeast1 = 5,
    ArgIntegerAtLeast2 = 6,
    ArgOddInteger = 7,
    ArgMeasurementRef = 8
};

// The order matters: RequiresTransform tests for the range from ProcPointTransform to
// ProcSingleValue, so a new kind must be placed on the right side of those bounds.
enum ProcessingType {
    ProcOutput = 0,
    ProcImmediate = 1,
    ProcPointTransform = 2,
    ProcRunningStatistic = 3,
    ProcHistory = 4,
    ProcPointFilter = 5,
    ProcStatefulFilter = 6,
    ProcHistoryFilter = 7,
    ProcDataSpan = 8,
    ProcSingleValue = 9
};

// Counts implicitly from 0 to 23, and each value is used directly as an index into the Greek
// table. A letter inserted here needs its row at the same position.
enum GreekLetter {
    GreekAlpha, GreekBeta, GreekGamma, GreekDelta, GreekEpsilon, GreekZeta, GreekEta, GreekTheta,
    GreekIota, GreekKappa, GreekLambda, GreekMu, GreekNu, GreekXi, GreekOmicron, GreekPi, GreekRho,
    GreekSigma, GreekTau, GreekUpsilon, GreekPhi, GreekChi, GreekPsi, GreekOmega
};

} // namespace ZCalcParserLib

// The built-in functions, constants, aliases and Greek letter names of the calculator.
class ZCalcFunctionInfo
{
public:
    ZCalcFunctionInfo();
    ~ZCalcFunctionInfo();
    // Copying is ruled out: the destructor resets the process-wide Greek names, so even a
    // short-lived copy would clear them for everyone.
    ZCalcFunctionInfo(const ZCalcFunctionInfo&) = delete;
    ZCalcFunctionInfo& operator=(const ZCalcFunctionInfo&) = delete;

    unsigned GetNumFunctions() const { return mNumFunctions; }
    unsigned GetFunctionIndex(ZCalcParserLib::FuncType type) const;
    ZCalcParserLib::FuncType GetFunctionType(unsigned row) const;
    ZCalcParserLib::ProcessingType GetProcessingType(unsigned row) const;
    bool RequiresTransform(unsigned row) const;
    static bool ConvertsToSingletonValue(unsigned type);

    const char* GetFunctionName(unsigned row) const;
    const char* GetFunctionName(ZCalcParserLib::FuncType type) const;
    // Not const, because it writes the name into mNameBuffer.
    const char* GetLocalizedFunctionName(ZCalcParserLib::FuncType type);
    // Part of the operations this class offers; only the tests call it today.
    const char* GetFunctionNameByIndex(unsigned row) const;
    QString GetFunctionNameString(unsigned row) const;
    QString GetFunctionNameString(ZCalcParserLib::FuncType type) const;
    unsigned GetFunctionArgCount(unsigned row) const;
    unsigned GetFunctionArgCount(ZCalcParserLib::FuncType type) const;
    ZCalcParserLib::ArgType GetFunctionArgType(unsigned row, unsigned position) const;
    ZCalcParserLib::ArgType GetFunctionReturnType(unsigned row) const;
    // Part of the operations this class offers; only the tests call it today.
    ZCalcParserLib::FuncType GetFunctionAliasType(unsigned index) const;
    const char* GetFunctionAliasName(unsigned index) const;
    const char* GetFunctionMML(ZCalcParserLib::FuncType type) const;
    const char* GetFunctionMML(ZCalcParserLib::FuncType type, const char* defaultText) const;

    void LocalizeFunctionName(ZCalcParserLib::FuncType type, const QString& name);
    // Part of the operations this class offers; only the tests call it today.
    void LocalizeGreekLetterName(ZCalcParserLib::GreekLetter letter, const QString& name);
    // Part of the function table's queries; nothing asks for the count.
    unsigned GetNumGreekSymbols() const { return mNumGreekSymbols; }
    const char* GetGreekSymbolAsUTF8(int index, bool upper) const;
    const char* GetGreekSymbolAsUTF8(const char* name) const;
    // Part of the operations this class offers; only the tests call it today.
    bool GetGreekSymbolInfo(int index, QString& name, QString& lower, QString& upper) const;

    uint16_t mLanguageID = 0;

private:
    int RowOfType(ZCalcParserLib::FuncType type) const;

    unsigned mNumFunctions;
    unsigned mNumAliases;
    unsigned mNumGreekSymbols;
    // Holds the last localized function name handed out, at most 127 bytes and a terminator. The
    // next localized lookup overwrites it, so a caller that needs two names must copy the first.
    char mNameBuffer[128];
    // Keyed by FuncType value, not by row, and separate for each instance, unlike the Greek names.
    QHash<int, QString> mLocalizedNames;
};
