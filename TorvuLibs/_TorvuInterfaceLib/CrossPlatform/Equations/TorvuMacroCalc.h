#pragma once

#include "Numerics/ZPointEx.h"

#include <QString>
#include <QVector>

struct EquationParserNode;
class TorvuMacroOpInput;
class TorvuMacroOperation;
class TorvuSensor;

// A measurement computed by a datasheet equation over other measurements of
// the same sensor: the parsed equation as a tree of operations, evaluated once
// per raw record.
class TorvuMacroCalc
{
public:
    TorvuMacroCalc() = default;
    virtual ~TorvuMacroCalc();
    TorvuMacroCalc(const TorvuMacroCalc&) = delete;
    TorvuMacroCalc& operator=(const TorvuMacroCalc&) = delete;

    // The tree's root, null when the text does not make an equation.
    TorvuMacroOperation* BuildCalculation(const QString& equation);
    TorvuMacroOperation* BuildCalculation(const EquationParserNode* node, TorvuMacroOperation* parent);
    // Binds every bracket to its measurement's macro; without one the tree is dropped.
    bool ResolveInputs();
    // Fills the point with the root's time and value when it gives one.
    bool DoCalc(ZPointEx<double>& point);
    void Reset();
    void SetComplementarySensorSampleInterval(double seconds);

    virtual bool HasRegularTimeInterval();
    virtual bool IsFirstValueOnInterval();

    TorvuMacroOperation* GetRoot() const { return mRoot; }
    // The tests read the state through it; the product keeps it to itself.
    const QVector<TorvuMacroOpInput*>& GetInputs() const { return mInputs; }

    QString mEquation;
    TorvuMacroOperation* mRoot = nullptr;
    TorvuSensor* mSensor = nullptr;
    QVector<TorvuMacroOpInput*> mInputs;

private:
    void DeleteTree();
};
