/*
 * Keeps the pages in a vector whose index is the page number that the lookups take, and switches
 * between them by hiding one widget and showing another. A page joins hidden, so it stays unseen
 * until ShowPage picks it.
 */
#include "app/dialogpagehost.h"

void DialogPageHost::AddPage(QWidget* page, const QRect& rect, unsigned templateId) {
    if (!owner_ || !page) return;
    pages_.push_back({page, templateId, rect});
    // The parent is set first so that OnInitDialog already runs under the owner; the geometry
    // comes after it, so rect overrides a size set there.
    if (page->parentWidget() != owner_) page->setParent(owner_);
    if (auto* hosted = dynamic_cast<HostedPage*>(page)) hosted->OnInitDialog();
    page->setGeometry(rect);
    page->update();
    page->hide();
}

void DialogPageHost::ShowPage(int index) {
    if (pages_.empty() || index < 0 || index >= PageCount()) return;
    if (current_ >= 0 && current_ < PageCount()) pages_[static_cast<size_t>(current_)].page->hide();
    pages_[static_cast<size_t>(index)].page->show();
    if (owner_ && owner_->window()->isVisible()) owner_->window()->activateWindow();
    current_ = index;
}

QWidget* DialogPageHost::Page(int index) const {
    return index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)].page : nullptr;
}

unsigned DialogPageHost::TemplateId(int index) const {
    return index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)].templateId : 0;
}

QRect DialogPageHost::PageRect(int index) const {
    return index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)].rect : QRect();
}
