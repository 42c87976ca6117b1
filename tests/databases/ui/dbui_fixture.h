// What the database window tests share: the shipped languages, the
// recorded answers of message boxes, user actions on controls and the
// check that a grab shows every text whole.
#pragma once

#include <QComboBox>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/messaging.h"
#include "settings/ui/controltexts.h"

namespace tvtest {

// Makes English (or Russian) the current language, English the default one.
void UseLanguage(bool russian);

// The boxes shown since the last Clear (recording service).
std::vector<tv::platform::RecordedBox> Boxes();
void ClearBoxes();
// Answer every following box with this id (0: the box's default button).
void AnswerBoxes(int answer);

// A user's choice in a drop-down list: selects the entry and reports it.
void Choose(QComboBox* combo, int index);

// A mouse move over a widget without a button pressed.
void MoveMouse(QWidget* widget, const QPoint& position);
// A double click as the window system delivers it: press, release, double
// click, release.
void DoubleClick(QWidget* widget, const QPoint& position);

// Every shown text of root fits its control, and every control lies inside
// root. Reports each fault with the control's id and text.
void ExpectNothingClipped(QWidget& root, const std::string& where);

template <class T = QWidget>
T* Find(const QWidget* root, int id) {
    T* control = tv::settings::ui::Control<T>(root, id);
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
}

}  // namespace tvtest
