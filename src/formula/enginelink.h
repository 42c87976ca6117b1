// What the evaluator needs of the script engine that runs it: the run's
// variable tables and flags, the call frames of the calling thread, the
// built-in dispatcher and the calls of script functions.
//
// The formula half of the engine sits below the script half (parser,
// interpreter, run) and never includes it; the script half installs one
// link (SetScriptEngineLink) and the evaluator reaches the engine only
// through it. Script functions stay opaque here: the evaluator passes
// ScriptFunc pointers back to the link and never looks inside one.
#pragma once

#include <string>
#include <vector>

class EquationElementItem;
class EquationItem;
class ExecutionTypesClass;
class ScriptFile;
class ScriptFunc;
class VariableList;
class XVariableItem;

namespace tv::script {
struct EvalState;
}

class ScriptEngineLink {
public:
    virtual ~ScriptEngineLink() = default;

    // False while there is no engine: the evaluator then sees no run.
    virtual bool Present() const = 0;

    // The table searched before all others.
    virtual VariableList& FixedVariables() = 0;
    // The run's table of top-level variables; made when missing and make.
    virtual VariableList* Globals(bool make) = 0;
    // The function whose body the calling thread runs now (the top call
    // frame), else null; and the two tables of such a frame.
    virtual ScriptFunc* TopFrame() = 0;
    virtual VariableList& FrameParameters(ScriptFunc& frame) = 0;
    virtual VariableList& FrameLocals(ScriptFunc& frame) = 0;
    // The name of a script function ("" when it has none).
    virtual std::string FunctionName(const ScriptFunc& function) = 0;
    // The call-frame stack of the calling thread (innermost last).
    virtual std::vector<ScriptFunc*>& CallFrames() = 0;

    virtual bool Running() const = 0;
    virtual bool Stopped() const = 0;
    virtual void MarkStopped() = 0;
    // The main window of the run (0: none).
    virtual void* MainWindow() const = 0;

    // The dispatcher of the built-ins; formula is the one that calls.
    virtual ExecutionTypesClass* Dispatcher(EquationItem& formula) = 0;
    // Calls the script function described by description with the
    // arguments of call (evaluated in formula, in order) on a copy of its
    // own pushed on the calling thread's frames; the result item (null:
    // the function returned nothing). state is the calling evaluation's:
    // its active function and file follow the call while it runs.
    virtual XVariableItem* CallScriptFunction(EquationItem& formula, ScriptFunc& description,
                                              const EquationElementItem& call, tv::script::EvalState& state) = 0;
};

// The installed link when an engine is present, else null.
ScriptEngineLink* LinkedScriptEngine();
void SetScriptEngineLink(ScriptEngineLink* link);
