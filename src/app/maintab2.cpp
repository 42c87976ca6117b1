/*
 * Shows one empty white sunken frame, created by OnInitDialog; Layout does nothing before that.
 */
#include "app/maintab2.h"

#include <QFrame>

namespace WindowClassesInterface {

CMainTab2::CMainTab2(QWidget* parent) : MainPage(parent) { setObjectName(QStringLiteral("106")); }

void CMainTab2::OnInitDialog() {
    graphArea_ = new QFrame(this);
    graphArea_->setFrameShape(QFrame::StyledPanel);
    graphArea_->setFrameShadow(QFrame::Sunken);
    graphArea_->setObjectName(QStringLiteral("1052"));
    // Without this the frame would not paint the white set below.
    graphArea_->setAutoFillBackground(true);
    QPalette palette = graphArea_->palette();
    palette.setColor(QPalette::Window, Qt::white);
    graphArea_->setPalette(palette);
}

void CMainTab2::Layout(int width, int height) {
    // Leaves 40 pixels on the left, 6 on the right and 10 on top; a width of 30 gives 0, not -16.
    if (graphArea_) graphArea_->setGeometry(40, 10, width - 46 > 0 ? width - 46 : 0, height - 10 > 0 ? height - 10 : 0);
}

}  // namespace WindowClassesInterface
