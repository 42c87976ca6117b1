// The page host and the memory-size lists (see dialogpagehost.h).
#include "settings/ui/dialogpagehost.h"

#include "foundation/sysinfo.h"
#include "settings/langwindow.h"
#include "settings/ui/controltexts.h"

// Keeps the child pages of a dialog in one area and switches between them, and fills, sets and
// reads the memory-size lists. The owner has to be set before AddPage, which otherwise drops the
// page; an added page stays hidden until ShowPage picks it by position. The lists carry the
// memory-size index as item data, so SelectMemorySize can add an entry for a size past the table
// and ChosenMemorySize still reads back the right index.
void DialogPageHost::AddPage(QWidget* page, const QRect& rect, unsigned templateId) {
    if (!owner_ || !page) return;
    pages_.push_back({page, templateId, rect});
    if (page->parentWidget() != owner_) page->setParent(owner_);
    // A plain widget fails the cast and is added without initialisation. The entry is already in
    // pages_, so PageCount() includes this page while it initialises.
    if (auto* hosted = dynamic_cast<HostedPage*>(page)) hosted->OnInitDialog();
    page->setGeometry(rect);
    page->update();
    page->hide();
}

void DialogPageHost::ShowPage(int index) {
    if (pages_.empty() || index < 0 || index >= PageCount()) return;
    // Choosing the shown page again does not hide it first, which avoids a flicker.
    if (shown_ >= 0 && shown_ < PageCount() && shown_ != index) pages_[static_cast<size_t>(shown_)].page->hide();
    pages_[static_cast<size_t>(index)].page->show();
    // While the dialog is still being set up its window is not visible, and no activation is
    // requested.
    if (owner_ && owner_->window()->isVisible()) owner_->window()->activateWindow();
    shown_ = index;
}

void DialogPageHost::MovePages(const QRect& rect) {
    for (Entry& entry : pages_) {
        entry.rect = rect;
        entry.page->setGeometry(rect);
    }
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

void FillMemorySizeCombo(QComboBox& combo, const LangWindow& texts) {
    const std::vector<std::u16string> entries =
        MemorySizeListTexts(texts.GetText(111), texts.GetText(112), texts.GetText(113), texts.GetText(114));
    for (size_t i = 0; i < entries.size(); ++i)
        combo.addItem(tv::settings::ui::DisplayText(entries[i]), static_cast<int>(i));
}

void SelectMemorySize(QComboBox& combo, int32_t index, const LangWindow& texts) {
    // An entry added for an earlier value goes (the table's entries hold
    // their own position).
    while (combo.count() > 0 && combo.itemData(combo.count() - 1).toInt() != combo.count() - 1)
        combo.removeItem(combo.count() - 1);
    for (int i = 0; i < combo.count(); ++i) {
        if (combo.itemData(i).toInt() == index) {
            combo.setCurrentIndex(i);
            return;
        }
    }
    // A negative index counts as size 0 and so ends without a choice below.
    const uint64_t bytes = index >= 0 ? MemorySizeByIndex(static_cast<uint32_t>(index)) : 0;
    if (bytes == 0 || index < combo.count()) {
        combo.setCurrentIndex(-1);
        return;
    }
    // With 20 table entries at positions 0 to 19, index 23 goes to position 20 with data 23. On
    // the next call 23 differs from 20, so the entry is removed before the search.
    combo.addItem(tv::settings::ui::DisplayText(MemorySizeText(bytes, texts.GetText(111), texts.GetText(112),
                                                               texts.GetText(113), texts.GetText(114))),
                  index);
    combo.setCurrentIndex(combo.count() - 1);
}

int32_t ChosenMemorySize(const QComboBox& combo) {
    const int i = combo.currentIndex();
    if (i < 0) return -1;
    bool ok = false;
    const int index = combo.itemData(i).toInt(&ok);
    // The data is preferred to the position because an added entry's position differs from its
    // index; an entry without a number as data counts by its position.
    return ok ? index : i;
}
