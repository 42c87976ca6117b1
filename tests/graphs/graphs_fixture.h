// Fixtures of the graph tests: an engine in which formulas evaluate outside
// a script run (a library object, the built-in table and an error list),
// and small makers of graphs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "funclib/builtintable.h"
#include "funclib/xfunclib.h"
#include "graphs/graphitem.h"
#include "script/calcexpression.h"
#include "script/equationitem.h"
#include "script/scriptlibrary.h"

namespace graphtest {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (BuiltinDescriptors().empty()) AppendBuiltinDescriptors();
        RegisterFormulaHooks();
        savedLib_ = g_pXFuncLib;
        g_pXFuncLib = &lib_;
        savedEngine_ = g_pScriptLibrary;
        engine_ = std::make_unique<ScriptLibrary>();
        g_pScriptLibrary = engine_.get();
        SetAppCalcErrors(&errors_);
    }
    void TearDown() override {
        SetAppCalcErrors(nullptr);
        g_pScriptLibrary = savedEngine_;
        engine_.reset();
        g_pXFuncLib = savedLib_;
    }

    XFuncLib lib_;
    std::unique_ptr<ScriptLibrary> engine_;  // the built-in executor lives here
    CalcErrorList errors_;

private:
    XFuncLib* savedLib_ = nullptr;
    ScriptLibrary* savedEngine_ = nullptr;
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
