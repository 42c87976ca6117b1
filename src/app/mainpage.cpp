/*
 * Defaults that a page may override: nothing is laid out and no event is taken.
 */
#include "app/mainpage.h"

namespace WindowClassesInterface {

MainPage::MainPage(QWidget* parent) : QWidget(parent) {}

void MainPage::Layout(int, int) {}

bool MainPage::IsPaneWindow(const QObject* object) const {
    // The walk starts at object itself, so the page counts as its own window; null gives false.
    for (const QObject* o = object; o; o = o->parent())
        if (o == this) return true;
    return false;
}

bool MainPage::PreTranslateMessage(QObject*, QEvent*) { return false; }

}  // namespace WindowClassesInterface
