// Fixtures of the graph tests: the engine started as the program starts it
// (formulas of curves then evaluate in evaluation contexts beside any run),
// and small makers of graphs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../script/engine_fixture.h"
#include "graphs/graphitem.h"
#include "script/enginestartup.h"
#include "formula/equationitem.h"

namespace graphtest {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { StartEngine(tvtest::TestEngineConfig()); }
    void TearDown() override { ShutdownEngine(); }
};

// An active graph of a formula text in variable "x" (or the one given).
inline std::shared_ptr<GraphItem> MakeGraph(const std::string& formula, tv::graphs::RgbValue colour = 0,
                                            const char* variable = "x") {
    auto g = std::make_shared<GraphItem>();
    EXPECT_TRUE(g->SetFormulaText(formula)) << formula;
    g->variable = variable;
    g->active = true;
    g->colour = colour;
    return g;
}

}  // namespace graphtest
