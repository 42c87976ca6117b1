#include "app/maintab3.h"

#include "app/calculator/calculatorpane.h"

namespace WindowClassesInterface {

CMainTab3::CMainTab3(QWidget* parent) : MainPage(parent) { setObjectName(QStringLiteral("1077")); }

void CMainTab3::OnInitDialog() {
    calculator_ = new CalculatorPane(this);
    calculator_->show();
}

void CMainTab3::Layout(int width, int height) {
    if (!calculator_) return;
    calculator_->setGeometry(0, 0, width > 0 ? width : 0, height > 0 ? height : 0);
    calculator_->Layout(width, height);
}

}  // namespace WindowClassesInterface
