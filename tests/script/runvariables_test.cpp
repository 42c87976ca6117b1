// The program run's variables for an evaluation beside it: the last run's
// table lent and given back while no run is active, a copy made by the
// worker between two statements while one is, and nothing the borrower
// does reaching a run it does not own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine_fixture.h"
#include "formula/evalcontext.h"
#include "kernel_latch.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/codepage.h"
#include "script/runvariables.h"
#include "script/scriptrun.h"
#include "test_support.h"

namespace {

std::string TextOf(VariableList& table, const char* name) {
    const XVariableItem* item = table.FindItem(name, true);
    return item ? item->GetText() : std::string("<none>");
}

class RunVariablesTest : public ::testing::Test {
protected:
    void SetUp() override { tvtest::StartTestEngine(); }
    void TearDown() override {
        if (ScriptRunActive()) StopScriptRun();
        EXPECT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs)) << "a run outlived its test";
        ShutdownEngine();
    }
    void Start(const std::string& text) {
        auto task = std::make_unique<ScriptRunTask>();
        task->text = tv::platform::ToWide(text);
        ASSERT_EQ(StartScriptRun(std::move(task)), RunStart::Started);
    }
    void Run(const std::string& text) {
        Start(text);
        ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
    }
    VariableList& LastRunTable() { return ProgramRunEnvironment()->Globals(); }
};

TEST_F(RunVariablesTest, TheLastRunsTableIsLentAssignedAndGivenBackAndTheNextRunStartsAfresh) {
    Run("x = 5;\nname = \"t\";\n");
    EvaluationContext calculator;
    uint64_t run = 0;
    ASSERT_TRUE(LendLastRunVariables(calculator.Variables(), &run));
    EXPECT_EQ(run, LastRunNumber());
    // Lent, the run's table holds nothing: never two users at once.
    EXPECT_EQ(LastRunTable().Count(), 0);
    std::unique_ptr<XVariableItem> z = calculator.Evaluate("z = x * 2");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->GetText(), "10");
    ASSERT_TRUE(calculator.Evaluate("x = x + 1"));
    ASSERT_TRUE(ReturnLastRunVariables(calculator.Variables(), run));
    EXPECT_EQ(calculator.Variables().Count(), 0);
    EXPECT_EQ(TextOf(LastRunTable(), "x"), "6");
    EXPECT_EQ(TextOf(LastRunTable(), "z"), "10");
    EXPECT_EQ(TextOf(LastRunTable(), "name"), "t");

    // The next run starts with a fresh table: what the calculator assigned
    // belongs to the run before it.
    Run("w = 1;\n");
    EXPECT_EQ(TextOf(LastRunTable(), "w"), "1");
    EXPECT_EQ(TextOf(LastRunTable(), "z"), "<none>");
    // Items lent from a run that is no longer the last stay with the borrower.
    ASSERT_TRUE(LendLastRunVariables(calculator.Variables(), &run));
    Run("v = 2;\n");
    EXPECT_FALSE(ReturnLastRunVariables(calculator.Variables(), run));
    EXPECT_EQ(TextOf(calculator.Variables(), "w"), "1");
    EXPECT_EQ(TextOf(LastRunTable(), "w"), "<none>");
    EXPECT_EQ(TextOf(LastRunTable(), "v"), "2");
}

TEST_F(RunVariablesTest, ARunningScriptAnswersWithACopyMadeBetweenTwoStatements) {
    // i and j change in two statements of one pass: between two statements
    // j is i or i - 1, never anything else.
    Start("i = 0;\nj = 0;\nwhile (1) {\n  i = i + 1;\n  j = i;\n}\n");
    VariableList scratch;
    uint64_t run = 0;
    // The run owns its variables: nothing is lent.
    EXPECT_FALSE(LendLastRunVariables(scratch, &run));
    // A copy asked for before the second statement has no j yet: ask until
    // the loop runs.
    std::unique_ptr<VariableList> copy;
    for (int tries = 0; tries < 1000 && !(copy && copy->FindItem("j", true)); ++tries) {
        std::shared_ptr<RunVariablesRequest> request = RequestRunVariables();
        ASSERT_TRUE(request);
        copy = request->Wait();
        ASSERT_TRUE(copy);
    }
    ASSERT_TRUE(copy->FindItem("i", true) && copy->FindItem("j", true));
    const XNumber* i = copy->FindItem("i", true)->value->number;
    const XNumber* j = copy->FindItem("j", true)->value->number;
    ASSERT_TRUE(i && j);
    const int32_t di = i->GetInt(), dj = j->GetInt();
    EXPECT_TRUE(dj == di || dj == di - 1) << di << " " << dj;
    // Changing the copy changes nothing of the run.
    copy->FindItem("i", true)->value->number->SetDouble(-1e9);

    // A paused run stands between two statements and answers too.
    PauseScriptRun();
    std::shared_ptr<RunVariablesRequest> paused = RequestRunVariables();
    ASSERT_TRUE(paused);
    std::unique_ptr<VariableList> second = paused->Wait();
    ASSERT_TRUE(second);
    EXPECT_GE(second->FindItem("i", true)->value->number->GetInt(), di);
    ResumeScriptRun();

    // An abandoned request gives nothing, at once.
    std::shared_ptr<RunVariablesRequest> dropped = RequestRunVariables();
    ASSERT_TRUE(dropped);
    dropped->Abandon();
    EXPECT_FALSE(dropped->Wait());
    StopScriptRun();
    ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
    EXPECT_FALSE(RunOwnsVariables());
    EXPECT_FALSE(RequestRunVariables());
}

TEST_F(RunVariablesTest, NoCopyIsTakenInsideAStatementAndTheRunsEndAnswersWhatIsLeft) {
    // The worker is held inside the power of the second statement: a request
    // waits until that statement has ended.
    tvtest::KernelLatch latch(9);
    Start("x = 3;\ny = toextnumber(2) ^ 5000;\n");
    ASSERT_TRUE(latch.WaitHeld());
    std::shared_ptr<RunVariablesRequest> request = RequestRunVariables();
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->Answered());
    latch.Release();
    std::unique_ptr<VariableList> copy = request->Wait();
    ASSERT_TRUE(copy);
    // The script's last statement was done: the run's end answered with
    // the final table.
    EXPECT_EQ(TextOf(*copy, "x"), "3");
    EXPECT_EQ(TextOf(*copy, "y").substr(0, 7), "1.41246");  // 2^5000 = 1.41246...e1505 (Python)
    ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
}

}  // namespace
