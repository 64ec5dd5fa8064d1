/*
 * Declares an abstract interface for drawing an expression, its data or a scope's dependencies
 * into a scene the caller supplies, for creating a test expression under a given experiment id and
 * for reporting data source symbols.
 */
#pragma once

#include "Language/ZCalcParserLib.h"

#include <QString>

class ExperimentUID;
class IDiagramScene;

namespace ZCalcParserLib {

// Debugging views of the parser's expressions and containers.
class ICalculationParserTester
{
public:
    virtual ~ICalculationParserTester() = default;
    virtual bool ShowExpressionDiagram(IDiagramScene* scene, ScopeType scope, int index) = 0;
    virtual bool ShowExpressionDataDiagram(IDiagramScene* scene, ScopeType scope, int index) = 0;
    virtual bool ShowContainerDependenciesDiagram(IDiagramScene* scene, ScopeType scope) = 0;
    virtual bool CreateTestExpression(const QString& text, const ExperimentUID& id) = 0;
    virtual void ReportDataSourceSymbols(bool verbose) = 0;
};

} // namespace ZCalcParserLib
