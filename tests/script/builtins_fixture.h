// The fixture of the matrix, file, fraction and formula built-in tests: the
// started engine with a running run's global table, and helpers
// that evaluate formula text or call a built-in with ready argument values.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/executiontypes.h"
#include "formula/runfiles.h"
#include "funclib/builtintable.h"
#include "funclib/xfunclib.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/messaging.h"
#include "script/scriptlibrary.h"

namespace bt {

using ItemPtr = std::unique_ptr<XVariableItem>;

inline ItemPtr ValueItem(XVariable* v) {
    auto item = std::make_unique<XVariableItem>();
    item->SetValue(v);
    return item;
}

inline ItemPtr IntItem(int32_t n) {
    auto* v = new XVariable();
    *v = n;
    return ValueItem(v);
}

inline ItemPtr NumberItem(const XNumber& n) {
    auto* v = new XVariable();
    v->SetNumber(n);
    return ValueItem(v);
}

inline ItemPtr DoubleItem(double d) {
    XNumber n;
    n = d;
    return NumberItem(n);
}

inline ItemPtr TextItem(const char* text) {
    auto* v = new XVariable();
    v->SetString(text);
    return ValueItem(v);
}

// A two-dimensional matrix of ints, row by row.
inline XMatrix* IntMatrix(int32_t rows, int32_t cols, const std::vector<int32_t>& cells) {
    auto* m = new XMatrix();
    const int32_t sizes[] = {rows, cols};
    m->Create(sizes, 2);
    for (size_t i = 0; i < cells.size(); ++i) {
        XVariableItem cell;
        cell = cells[i];
        m->SetCell(cell, static_cast<int32_t>(i));
    }
    return m;
}

inline ItemPtr MatrixObjectItem(XMatrix* m) {
    auto* v = new XVariable();
    v->SetMatrix(m);
    return ValueItem(v);
}

inline ItemPtr ArrayItem(XMatrix* m) {
    auto item = std::make_unique<XVariableItem>();
    item->SetMatrix(m);
    return item;
}

// The undefined number: a number value without a number.
inline bool IsUndefined(const XVariableItem* item) {
    return item && item->kind == XVariableItem::KindValue && item->value &&
           item->value->kind == XVariable::KindNumber && !item->value->number;
}

inline const XNumber* NumberOf(const XVariableItem* item) {
    if (!item || item->kind != XVariableItem::KindValue || !item->value) return nullptr;
    return item->value->kind == XVariable::KindNumber ? item->value->number : nullptr;
}

class BuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EngineConfig config = tvtest::TestEngineConfig();
        config.boxService = &boxes_;
        tvtest::StartTestEngine(config);
        env_ = &tvtest::TestEnvironment();
    }
    void TearDown() override {
        CloseRunFiles();
        ShutdownEngine();
    }

    // The value of a formula text (loaded and evaluated as a statement is).
    ItemPtr Eval(const std::string& text) {
        EquationItem f;
        EXPECT_TRUE(f.LoadFormula(text.c_str(), env_)) << text;
        return ItemPtr(tvtest::Evaluate(f, *env_));
    }

    // Built-in id on argument values as they come out of evaluation; the
    // argument count is the number of values.
    ItemPtr Call(int32_t id, std::vector<ItemPtr> args) {
        EquationBlock block;
        for (auto& a : args) {
            auto constant = std::make_unique<EquationElementItem>();
            constant->kind = EquationElementItem::KindConstant;
            constant->value = std::move(a);
            auto group = std::make_unique<EquationElementItem>();
            group->kind = EquationElementItem::KindGroup;
            group->block = std::make_unique<EquationBlock>();
            group->block->Add(std::move(constant));
            block.Add(std::move(group));
        }
        EquationItem f;
        env_->TakeSettings();
        return ItemPtr(BuiltinDispatcher().Execute(*env_, f, &block, id));
    }

    void SetGlobal(const char* name, const XVariableItem& item) {
        if (Global(name)) {
            env_->Globals().SetItem(name, item);
        } else {
            env_->Globals().AddItem(name, &item);
        }
    }
    void AddGlobal(const char* name, ItemPtr item) { env_->Globals().AddItem(name, item.get()); }
    // The stored item of a global (owned by the table).
    XVariableItem* Global(const char* name) { return env_->Globals().FindItem(name, true); }

    // The started library.
    static XFuncLib& Lib() { return *g_pXFuncLib; }

    EvalEnvironment* env_ = nullptr;
    CalcErrorList& errors_ = EngineCalcErrors();
    tv::platform::RecordingMessageBoxService boxes_;
};

}  // namespace bt
