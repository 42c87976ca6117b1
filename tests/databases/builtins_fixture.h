// The fixture of the database built-in tests: a manager over a fresh
// folder as the application's, an engine with a running run's global table,
// and helpers that run a database built-in on argument values, or on the
// arguments of a call written as formula text (variables read from the
// run's globals).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "databases/databasebuiltins.h"
#include "databases/passwordprompt.h"
#include "formula/builtinregistry.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "formula/executiontypes.h"
#include "funclib/builtintable.h"
#include "funclib/xfunclib.h"
#include "manager_fixture.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/windowthread.h"
#include "script/scriptlibrary.h"
#include "settings/languageitem.h"

namespace tvtest {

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

inline ItemPtr TextItem(const char* text) {
    auto* v = new XVariable();
    v->SetString(text);
    return ValueItem(v);
}

inline ItemPtr NumberItem(const XNumber& n) {
    auto* v = new XVariable();
    v->SetNumber(n);
    return ValueItem(v);
}

inline bool IsUndefined(const XVariableItem* item) {
    return item && item->kind == XVariableItem::KindValue && item->value &&
           item->value->kind == XVariable::KindNumber && !item->value->number;
}

inline const XNumber* NumberOf(const XVariableItem* item) {
    if (!item || item->kind != XVariableItem::KindValue || !item->value) return nullptr;
    return item->value->kind == XVariable::KindNumber ? item->value->number : nullptr;
}

// The int of a result; -999 when it is no number.
inline int32_t IntOf(const XVariableItem* item) {
    const XNumber* n = NumberOf(item);
    return n ? n->GetInt() : -999;
}

class DatabaseBuiltinsTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        if (BuiltinDescriptors().empty()) AppendBuiltinDescriptors();
        RegisterFormulaHooks();
        savedLib_ = g_pXFuncLib;
        g_pXFuncLib = &lib_;
        // Warnings in the words of the shipped English texts.
        ASSERT_TRUE(english_.Load(tv::platform::ProgramDataFolder() / "Languages" / "english.xml"));
        errors_.SetLanguages(&english_, &english_);
        ASSERT_TRUE(errors_.LoadTexts());
        // The environment the calls evaluate in: a run's, reporting into
        // errors_.
        EvalEnvironment::Setup setup;
        setup.errors = &errors_;
        setup.running = true;
        env_ = std::make_unique<EvalEnvironment>(setup);
        tv::platform::SetMessageBoxService(&boxes_);
        SetAppDatabaseManager(manager.get());
    }
    void TearDown() override {
        tv::databases::CloseRunDatabases();
        tv::databases::SetPasswordDialog(nullptr);
        tv::platform::SetWindowThreadService(nullptr);
        SetAppDatabaseManager(nullptr);
        tv::platform::SetMessageBoxService(nullptr);
        env_.reset();
        g_pXFuncLib = savedLib_;
        ManagerTest::TearDown();
    }

    // Built-in id on ready argument values.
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
        return Run(f, &block, id);
    }

    // The call written as formula text ("createtabledb(db, \"t\", (\"a\", \"b\"))").
    ItemPtr CallText(const std::string& text) {
        EquationItem f;
        EXPECT_TRUE(f.LoadFormula(text.c_str(), env_.get())) << text;
        const EquationElementItem* call = FindCall(f.elements.get());
        EXPECT_TRUE(call) << text;
        if (!call) return nullptr;
        return Run(f, call->block.get(), call->builtinId);
    }

    void SetGlobal(const char* name, const XVariableItem& item) { env_->Globals().AddItem(name, &item); }
    std::unique_ptr<XVariableItem> Copy(const XVariableItem& item) { return std::make_unique<XVariableItem>(item); }

    XFuncLib lib_;
    CLanguageItem english_;
    CalcErrorList errors_;
    std::unique_ptr<EvalEnvironment> env_;
    tv::platform::RecordingMessageBoxService boxes_;

private:
    ItemPtr Run(EquationItem& f, const EquationBlock* block, int32_t id) {
        // The handlers as the program finds them: registered by name.
        tv::databases::RegisterDatabaseBuiltins();
        EvalEnvironment::ThreadBinding bound(*env_);
        BuiltinCall call(*env_, f, block, id);
        BuiltinHandler handler = FindBuiltinHandler(id, call.argCount);
        EXPECT_TRUE(handler) << id;
        call.executor = &BuiltinDispatcher();
        if (handler) handler(call);
        return call.Finish();
    }
    static const EquationElementItem* FindCall(const EquationBlock* block) {
        if (!block || !block->elements) return nullptr;
        for (const auto& e : *block->elements) {
            if (e->kind == EquationElementItem::KindCall) return e;
            if (e->kind == EquationElementItem::KindGroup)
                if (const EquationElementItem* inner = FindCall(e->block.get())) return inner;
        }
        return nullptr;
    }

    XFuncLib* savedLib_ = nullptr;
};

}  // namespace tvtest
