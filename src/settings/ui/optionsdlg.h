// OptionsDlg: the modal settings dialog. A tree of ten pages on the left,
// the selected page on the right, OK, Cancel and "Defaults" below.
//
// Opening fills every page from the options store. OK first checks the two
// memory choices, then gathers every page, assigns the options, replaces
// the constants pi and e by the digits shown and saves options.xml; when
// the save fails, the options and constants are put back as they were,
// the error is shown and the dialog stays open. Cancel changes nothing.
// "Defaults" asks, then puts the shipped default settings (the seed
// options.xml of the Data folder) on every page; the folder of the
// internal databases stays where the user's databases are. OK then stores
// and saves them as any values, and the caller starts the function
// library again with them; Cancel keeps the settings as they were.
// All texts come from the section window "options" of the language files.
#pragma once

#include <QDialog>
#include <QBoxLayout>
#include <QHash>
#include <QScrollArea>
#include <QTreeWidget>

#include <array>
#include <cstdint>

#include "settings/langwindow.h"
#include "settings/optionscontainer.h"
#include "settings/ui/dialogpagehost.h"

class OptionsPage;

class OptionsDlg : public QDialog, public LangWindow {
    Q_OBJECT
public:
    static constexpr int kPageCount = 10;
    // The page shown under the extreme-number node (it has nothing to fill).
    static constexpr int kHintPage = 4;
    // The output page and the reason a graph precision of 0 or less is refused.
    static constexpr int kOutputPage = 1;
    static constexpr int kTextDensityRefused = 153;

    explicit OptionsDlg(OptionsContainer& options, QWidget* parent = nullptr);
    ~OptionsDlg() override;

    // Set when "Defaults" was answered Yes (the pages then show the
    // defaults; after OK the library starts again with them).
    bool DefaultsRequested() const { return defaultsFlag_; }

    // The settings the Defaults button restores: the shipped seed options
    // (the derived ones computed as at start-up), with the folder of the
    // internal databases of current.
    static OptionsContainer DefaultOptions(const OptionsContainer& current);

    // True when the machine can provide size bytes of memory: the size is
    // not above its total physical memory (or that is unknown). Otherwise
    // tells the user (text 120, caption 121) and gives false.
    bool CheckMemorySize(uint64_t size);

    // The handlers, public so that the window's own buttons and tests run
    // the same code.
    void OnButtonOK();
    void OnDefaults();

    OptionsPage* Page(int index) const;
    const DialogPageHost& Host() const { return host_; }
    QTreeWidget* Tree() const { return tree_; }
    // The tree item of a page.
    QTreeWidgetItem* TreeItem(int page) const;

protected:
    // Keeps the pages filling the page area when the dialog is resized.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    void OnSelChangedTree(QTreeWidgetItem* current);
    // The area on the right that the pages fill.
    QRect PageRect() const;
    // The tree beside the pages, or above them on a screen too narrow for
    // both side by side (a high scale factor on a small screen).
    void ArrangeForScreen(int treeWidth);
    // The memory choices, checked before anything is stored.
    bool ValidateMemoryChoices();
    // The graph precision (box 1098 of the output page) must be a distance
    // above 0 pixels; otherwise the page is shown with the box and a box
    // says why (text kTextDensityRefused).
    bool ValidateGraphDensity();

    OptionsContainer& options_;
    std::array<OptionsPage*, kPageCount> pages_{};
    QHash<QTreeWidgetItem*, int> itemPages_;
    DialogPageHost host_;
    bool pagesBuilt_ = false;
    bool defaultsFlag_ = false;
    QTreeWidget* tree_ = nullptr;
    QWidget* pageArea_ = nullptr;
    QScrollArea* pageScroll_ = nullptr;
    QBoxLayout* body_ = nullptr;
};
