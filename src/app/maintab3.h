// CMainTab3: page 2 of the main dialog, the calculator pane
// (CalculatorPane).
#pragma once

#include "app/mainpage.h"

namespace WindowClassesInterface {

class CalculatorPane;

class CMainTab3 : public MainPage {
    Q_OBJECT
public:
    explicit CMainTab3(QWidget* parent = nullptr);

    void OnInitDialog() override;
    void Layout(int width, int height) override;

    // The calculator (null before OnInitDialog).
    CalculatorPane* Calculator() const { return calculator_; }

private:
    CalculatorPane* calculator_ = nullptr;
};

}  // namespace WindowClassesInterface
