// What the dialog tests share: the shipped languages, a recorded answer to
// every message box, a machine of known size, and user actions on controls.
#pragma once

#include <QComboBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/messaging.h"
#include "settings/languageitem.h"
#include "settings/optionscontainer.h"
#include "settings/ui/controltexts.h"
#include "settings/ui/machineinfo.h"

namespace tvtest {

inline constexpr uint64_t kMiB = 1024ull * 1024;
inline constexpr uint64_t kGiB = 1024 * kMiB;

// The shipped English and Russian language files (loaded once).
const CLanguageItem& EnglishLanguage();
const CLanguageItem& RussianLanguage();
// Makes English (or Russian) the current language, English the default one.
void UseLanguage(bool russian);

// A machine of 16 GiB with 8 GiB free and 4 cores, 8 logical processors.
void UseStandardMachine();
void UseMachine(uint64_t total, uint64_t available, int cores, int logical);

// The boxes shown since the last Clear (recording service).
std::vector<tv::platform::RecordedBox> Boxes();
void ClearBoxes();
// Answer every following box with this id (0: the box's default button).
void AnswerBoxes(int answer);

// A user's choice in a list: selects the entry and reports it as chosen.
void Choose(QComboBox* combo, int index);

// Options of a known, uncommon shape: every edited option away from its
// default, so that filling and storing can be told apart from defaults.
void FillFixtureOptions(OptionsContainer& options);

template <class T = QWidget>
T* Find(const QWidget* root, int id) {
    T* control = tv::settings::ui::Control<T>(root, id);
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
}

}  // namespace tvtest
