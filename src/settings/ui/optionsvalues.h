// OptionsDialogValues: every option the settings dialog edits, as one
// value. OK collects the pages into it, keeps the options as they were in
// another, assigns the new ones and saves; a failed save assigns the old
// ones back, so the options change all together or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/optionscontainer.h"

// The edited options: type and field name, in the order OK stores them.
#define TV_SETTINGS_DIALOG_FIELDS(X)                 \
    X(int32_t, TypeNumber)                           \
    X(int32_t, PiCount)                              \
    X(int32_t, ExpCount)                             \
    X(bool, ViewConstAsExtnum)                       \
    X(bool, EnableExtNumber)                         \
    X(int32_t, OutputDigitExact)                     \
    X(bool, RunInThread)                             \
    X(bool, SaveGraphicalCoordinates)                \
    X(int32_t, GraphicsMemorySizeIndex32)            \
    X(bool, DrawGraphicAsExtNumber)                  \
    X(int32_t, GraphicDrawMode)                      \
    X(bool, ThreadSyncronization)                    \
    X(bool, ShowvarQuote)                            \
    X(OptionsFont, PrintFont)                        \
    X(OptionsFont, ScriptFont)                       \
    X(bool, OutputErrors)                            \
    X(int32_t, OutputErrorSizeIndex)                 \
    X(int32_t, OutputErrorBufferSize)                \
    X(bool, UpdateVersionInfo)                       \
    X(std::optional<std::string>, InternalDataBasePath) \
    X(int32_t, DbTableSizesIndex)                    \
    X(int32_t, DbConnectTimeout)                     \
    X(int32_t, DbQueryTimeout)                       \
    X(double, DencityGraph)                          \
    X(int32_t, DivExact)                             \
    X(int32_t, RadExact)                             \
    X(int32_t, LogExact)                             \
    X(int32_t, DelMoreMuch)                          \
    X(int32_t, DelMoreStep)                          \
    X(int32_t, DelMoreExist)                         \
    X(int32_t, SummExact)                            \
    X(int32_t, SubtractExact)                        \
    X(int32_t, NoIntegerDegreeExact)                 \
    X(bool, UseMaxLimit)                             \
    X(std::u16string, LimitMaxNumberText)            \
    X(bool, NoShowWarningMessage)                    \
    X(bool, TransformAsOptionExact)                  \
    X(int32_t, DigitRightTransform)                  \
    X(bool, QuickRadical)                            \
    X(int32_t, AlternateRootIndex)                   \
    X(int32_t, FastRootIndex)                        \
    X(bool, ExtremeTrigonometric)                    \
    X(int32_t, TrigonometricExact)                   \
    X(int32_t, overflowIntIndex)                     \
    X(int32_t, overflowDoubleIndex)                  \
    X(bool, QuickDegree)                             \
    X(bool, QuickCalc)                               \
    X(bool, QuickCalcRadical)                        \
    X(bool, QuickCalcDegree)                         \
    X(bool, QuickCalc_UseSingleInMulti)              \
    X(int32_t, ProgramMemorySizeIndex32)             \
    X(bool, UseMoreMemory)                           \
    X(bool, UseMoreVirtualMemory)                    \
    X(bool, SingleMemoryInSingleThread)              \
    X(bool, IsStepThreads)                           \
    X(int32_t, StepThreads)                          \
    X(bool, IsRadicalThreads)                        \
    X(int32_t, RadicalThreads)                       \
    X(bool, IsLogarifmThreads)                       \
    X(int32_t, LogarifmThreads)                      \
    X(int32_t, IsFuncThreads)                        \
    X(int32_t, FuncThreads)                          \
    X(bool, UsingThreads)                            \
    X(int32_t, AllThreadsCount)

// A plain value whose fields come from the list above, which From, ApplyTo and the comparison
// share. A listed name must also be a member of OptionsContainer, with a type that can be assigned
// in both directions, because both copies go by name. An option left out of the list is neither
// copied nor compared, and keeps its value in the store when ApplyTo runs. The strings are copies
// of their own, so a value taken with From stays as it was when the store changes later.
struct OptionsDialogValues {
// The empty braces give every field a defined start: numbers 0, flags false, the optional path
// without a value, the text empty. ApplyTo on a value that was never filled would write these over
// the options in the store.
#define TV_DECLARE_FIELD(type, name) type name{};
    // Expands in list order, from int32_t TypeNumber{}; to int32_t AllThreadsCount{};. The
    // preprocessor splits macro arguments at commas outside parentheses, so a type such as
    // std::pair<int, int> needs an alias before it can be listed.
    TV_SETTINGS_DIALOG_FIELDS(TV_DECLARE_FIELD)
#undef TV_DECLARE_FIELD

    // The edited options as they stand in the store.
    static OptionsDialogValues From(const OptionsContainer& options);
    // Assigns every edited option to the store.
    void ApplyTo(OptionsContainer& options) const;

    // Compares field by field in list order and stops at the first difference, so every listed
    // type, OptionsFont included, needs its own ==. DencityGraph is compared exactly, without a
    // tolerance, and an InternalDataBasePath without a value differs from one holding an empty
    // string.
    bool operator==(const OptionsDialogValues&) const = default;
};
