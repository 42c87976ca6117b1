/*
 * Shows one empty framed area, made by OnInitDialog; Layout passes over it until then.
 */
#include "app/maintab3.h"

#include <QFrame>

namespace WindowClassesInterface {

CMainTab3::CMainTab3(QWidget* parent) : MainPage(parent) { setObjectName(QStringLiteral("1077")); }

void CMainTab3::OnInitDialog() {
    area_ = new QFrame(this);
    area_->setFrameShape(QFrame::StyledPanel);
}

void CMainTab3::Layout(int width, int height) {
    // Keeps a 10 pixel margin all round: 300 x 200 gives 280 x 180, and a side under 20 gives 0.
    if (area_) area_->setGeometry(10, 10, width - 20 > 0 ? width - 20 : 0, height - 20 > 0 ? height - 20 : 0);
}

}  // namespace WindowClassesInterface
