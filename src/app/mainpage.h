// MainPage: what the main dialog expects of each of its three pages (the
// scripts page, the graph page, the calculator page). The dialog's page
// host creates them; the dialog lays the shown one out on every resize,
// hands it the key and mouse events of its own windows first, and tells it
// when it is shown.
#pragma once

#include <QWidget>

#include "settings/ui/dialogpagehost.h"
#include "settings/langwindow.h"

namespace WindowClassesInterface {

class MainPage : public QWidget, public HostedPage {
    Q_OBJECT
public:
    explicit MainPage(QWidget* parent = nullptr);

    // Creates the page's children and texts (once, when the host adds it).
    void OnInitDialog() override {}
    // Places the page's children for a page area of width x height pixels.
    virtual void Layout(int width, int height);
    // True when object is one of the page's own windows; the dialog then
    // gives the page the event first (PreTranslateMessage). By default the
    // page and everything inside it.
    virtual bool IsPaneWindow(const QObject* object) const;
    // The page's own handling of a key or mouse event for one of its
    // windows, before the dialog's accelerators: true when it handled the
    // event (a handled key is then not taken as a shortcut).
    virtual bool PreTranslateMessage(QObject* target, QEvent* event);
    // The dialog shows the page (its first show and every switch to it).
    virtual void OnShowPage() {}
};

}  // namespace WindowClassesInterface
