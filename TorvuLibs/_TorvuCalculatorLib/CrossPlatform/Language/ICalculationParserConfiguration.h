/*
 * Declares the abstract accessors through which a parser's settings are read and changed (decimal
 * comma, degrees, timer mode and multi-value references), with one further getter that returns an
 * ExpressionConfigurationInfo by value.
 */
#pragma once

#include "Language/ZCalcParserLib.h"

namespace ZCalcParserLib {

// The settings every new expression of a parser copies.
class ICalculationParserConfiguration
{
public:
    virtual ~ICalculationParserConfiguration() = default;
    virtual bool GetUsesDecimalComma() const = 0;
    virtual void SetUsesDecimalComma(bool on) = 0;
    virtual bool GetUsesDegrees() const = 0;
    virtual void SetUsesDegrees(bool on) = 0;
    virtual bool GetUsesTimerMode() const = 0;
    virtual void SetUsesTimerMode(bool on) = 0;
    virtual ExpressionConfigurationInfo GetExpressionConfiguration() const = 0;
    virtual void SetAllowMultiValueReferences(bool on) = 0;
    virtual bool GetAllowMultiValueReferences() const = 0;
};

} // namespace ZCalcParserLib
