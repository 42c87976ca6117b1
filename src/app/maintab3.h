// CMainTab3: page 2 of the main dialog, the calculator pane. Until the pane
// exists the page shows its empty area.
#pragma once

#include "app/mainpage.h"

class QFrame;

namespace WindowClassesInterface {

class CMainTab3 : public MainPage {
    Q_OBJECT
public:
    explicit CMainTab3(QWidget* parent = nullptr);

    void OnInitDialog() override;
    void Layout(int width, int height) override;

private:
    QFrame* area_ = nullptr;
};

}  // namespace WindowClassesInterface
