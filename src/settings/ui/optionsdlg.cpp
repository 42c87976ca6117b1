// The settings dialog (see optionsdlg.h).
#include "settings/ui/optionsdlg.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "foundation/errortryinfo.h"
#include "foundation/globfunctions.h"
#include "foundation/sysinfo.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "settings/ui/controls.h"
#include "settings/ui/controltexts.h"
#include "settings/ui/dialogpagehost.h"
#include "settings/ui/machineinfo.h"
#include "settings/ui/optionspages.h"
#include "settings/ui/optionsvalues.h"

namespace mb = tv::platform::mb;
using tv::settings::ui::DisplayText;

namespace {

// One row of the page table: class made by make, template id, tree text,
// whether it is an image of the folder kind, parent page (-1 the root).
struct PageRow {
    OptionsPage* (*make)(QWidget* parent);
    int treeText;
    bool folderImages;
    int parent;
};

template <class Page>
OptionsPage* MakePage(QWidget* parent) {
    return new Page(parent);
}

const PageRow kPages[OptionsDlg::kPageCount] = {
    {MakePage<OptionsTab1>, 0, false, -1},          {MakePage<OptionsTab2>, 13, false, -1},
    {MakePage<OptionsTab3>, 33, false, -1},         {MakePage<OptionsTab4>, 146, false, -1},
    {MakePage<OptionsExtCalcDlg>, 129, true, -1},   {MakePage<OptionsExtCalcTab1>, 1, false, 4},
    {MakePage<OptionsExtCalcTab2>, 86, false, 4},   {MakePage<OptionsExtCalcTab3>, 2, false, 4},
    {MakePage<OptionsExtCalcTab4>, 127, false, 4},  {MakePage<OptionsExtCalcTab5>, 96, false, 4},
};

// Text of the message shown when options.xml could not be written ("%1"
// stands for its path); new in the "options" section after its last
// page text.
constexpr int kSaveFailedText = 147;

// The tree's images, 16 x 16: a page and a folder, each plain and as shown
// when selected.
QPixmap TreeImage(bool folder, bool selected) {
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QColor(64, 64, 64));
    if (folder) {
        painter.setBrush(selected ? QColor(255, 214, 102) : QColor(230, 180, 60));
        painter.drawRect(1, 4, 13, 10);
        painter.drawRect(1, 2, 6, 2);
        if (selected) {
            painter.setBrush(QColor(255, 236, 160));
            painter.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 14), QPoint(1, 14)}));
        }
    } else {
        painter.setBrush(selected ? QColor(220, 235, 255) : Qt::white);
        painter.drawRect(3, 1, 10, 14);
        painter.setPen(selected ? QColor(40, 90, 200) : QColor(140, 140, 140));
        for (int y = 4; y <= 12; y += 3) painter.drawLine(5, y, 11, y);
    }
    return image;
}

QIcon TreeIcon(bool folder) {
    QIcon icon;
    icon.addPixmap(TreeImage(folder, false), QIcon::Normal);
    icon.addPixmap(TreeImage(folder, true), QIcon::Selected);
    return icon;
}

// Where the pages stand, one shown at a time (the page host places them):
// it asks for the room of the largest page and, given a width, for the
// height the tallest page needs at it (their texts wrap to the width).
class PageArea : public QWidget {
public:
    explicit PageArea(QWidget* parent) : QWidget(parent) {
        // (A scroll area asks a widget without a layout for its height at a
        // width only when its size policy says it has one.)
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QSize sizeHint() const override { return Largest(&QWidget::sizeHint); }
    // The width of the widest page at its narrowest; the height follows
    // the width (heightForWidth).
    QSize minimumSizeHint() const override { return QSize(Largest(&QWidget::minimumSizeHint).width(), 0); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        int height = 0;
        for (const QWidget* page : Pages()) {
            const int needed = page->hasHeightForWidth() ? page->heightForWidth(width) : -1;
            height = std::max(height, needed >= 0 ? needed : page->minimumSizeHint().height());
        }
        return height;
    }

private:
    QList<QWidget*> Pages() const { return findChildren<QWidget*>(Qt::FindDirectChildrenOnly); }
    QSize Largest(QSize (QWidget::*size)() const) const {
        QSize largest(0, 0);
        for (const QWidget* page : Pages()) largest = largest.expandedTo((page->*size)());
        return largest;
    }
};

// The pages' scroll area: it asks for the room of the largest page and
// takes less, where there is no more, scrolling the page down; across, it
// takes at least the width the widest page needs with its texts wrapped,
// unless a screen holds less (a page wider scrolls across too).
class PageScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    void SetMostWidth(int width) {
        mostWidth_ = width;
        updateGeometry();
    }
    QSize sizeHint() const override {
        const QWidget* pages = widget();
        if (!pages) return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return pages->sizeHint().expandedTo(pages->minimumSizeHint()) + QSize(frame, frame);
    }
    // Given a width, the height the tallest page needs at it.
    bool hasHeightForWidth() const override { return widget() != nullptr; }
    int heightForWidth(int width) const override {
        const QWidget* pages = widget();
        if (!pages) return -1;
        const int frame = 2 * frameWidth();
        return pages->heightForWidth(width - frame) + frame;
    }
    QSize minimumSizeHint() const override {
        const QWidget* pages = widget();
        const QSize least = QScrollArea::minimumSizeHint();
        if (!pages) return least;
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return QSize(std::min(mostWidth_, pages->minimumSizeHint().width() + bar + 2 * frameWidth()), least.height());
    }

private:
    int mostWidth_ = QWIDGETSIZE_MAX;
};

}  // namespace

OptionsDlg::OptionsDlg(OptionsContainer& options, QWidget* parent) : QDialog(parent), options_(options) {
    setObjectName(QStringLiteral("132"));
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(tv::settings::ui::IdName(1238));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setDragDropMode(QAbstractItemView::NoDragDrop);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    pageArea_ = new PageArea(this);
    pageArea_->installEventFilter(this);
    // On a screen too small for the largest page (a high scale factor) the
    // pages scroll, and the buttons below them stay in reach.
    auto* pageScroll = new PageScrollArea(this);
    pageScroll_ = pageScroll;
    pageScroll->setFrameShape(QFrame::NoFrame);
    pageScroll->setWidgetResizable(true);
    pageScroll->setWidget(pageArea_);
    // The focus goes from the tree to the page's controls, each scrolled
    // into view as it takes it; the area itself is no stop of Tab.
    pageScroll->setFocusPolicy(Qt::NoFocus);

    auto* defaults = new QPushButton(QStringLiteral("По-умолчанию"), this);
    defaults->setObjectName(tv::settings::ui::IdName(1116));
    defaults->setAutoDefault(false);
    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setObjectName(tv::settings::ui::IdName(1));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(tv::settings::ui::IdName(2));
    cancel->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    body_ = body;
    body->addWidget(tree_);
    body->addWidget(pageScroll, 1);
    layout->addLayout(body, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(defaults);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &OptionsDlg::OnButtonOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(defaults, &QPushButton::clicked, this, &OptionsDlg::OnDefaults);
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelChangedTree(current); });

    OnInitDialog();
}

OptionsDlg::~OptionsDlg() = default;

OptionsPage* OptionsDlg::Page(int index) const {
    return index >= 0 && index < kPageCount ? pages_[static_cast<size_t>(index)] : nullptr;
}

QTreeWidgetItem* OptionsDlg::TreeItem(int page) const {
    for (auto it = itemPages_.cbegin(); it != itemPages_.cend(); ++it)
        if (it.value() == page) return it.key();
    return nullptr;
}

QRect OptionsDlg::PageRect() const { return pageArea_->rect(); }

bool OptionsDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pageArea_ && event->type() == QEvent::Resize) host_.MovePages(PageRect());
    return QDialog::eventFilter(watched, event);
}

void OptionsDlg::OnInitDialog() {
    std::u16string caption;
    LoadTexts(u"options", u"window", &caption);

    if (!pagesBuilt_) {
        host_.SetOwner(pageArea_);
        for (int i = 0; i < kPageCount; ++i) {
            OptionsPage* page = kPages[i].make(pageArea_);
            pages_[static_cast<size_t>(i)] = page;
            host_.AddPage(page, PageRect(), page->TemplateId());
        }
        pageArea_->updateGeometry();
        pagesBuilt_ = true;
    }

    for (int i = 0; i < kPageCount; ++i) {
        if (i == kHintPage) continue;
        host_.ShowPage(i);
        pages_[static_cast<size_t>(i)]->Fill(options_);
    }
    host_.ShowPage(0);

    tv::settings::ui::SetButtonText(*this, *this, 1, 0);
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);
    tv::settings::ui::SetControlText(*this, *this, 1116, 40);
    setWindowTitle(tv::settings::ui::ToQString(caption));

    tree_->clear();
    itemPages_.clear();
    const QIcon pageIcon = TreeIcon(false);
    const QIcon folderIcon = TreeIcon(true);
    std::array<QTreeWidgetItem*, kPageCount> items{};
    int treeWidth = 0;
    for (int i = 0; i < kPageCount; ++i) {
        const PageRow& row = kPages[i];
        QTreeWidgetItem* parent = row.parent >= 0 ? items[static_cast<size_t>(row.parent)] : nullptr;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
        const QString text = DisplayText(GetText(row.treeText));
        item->setText(0, text);
        item->setIcon(0, row.folderImages ? folderIcon : pageIcon);
        items[static_cast<size_t>(i)] = item;
        itemPages_.insert(item, i);
        const int depth = parent ? 2 : 1;
        treeWidth = std::max(treeWidth, tree_->fontMetrics().horizontalAdvance(text) + depth * tree_->indentation());
        if (i == 0) tree_->setCurrentItem(item);
    }
    ArrangeForScreen(treeWidth + 16 + 32);

    defaultsFlag_ = false;
}

void OptionsDlg::ArrangeForScreen(int treeWidth) {
    // The screen the dialog opens on: its owner's.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : this;
    const QScreen* screen = owner->screen();
    const QMargins margins = layout()->contentsMargins();
    // A frame's borders, a little more than any window manager draws.
    constexpr int kFrameAllowance = 16;
    auto* pageScroll = static_cast<PageScrollArea*>(pageScroll_);
    const int room = screen ? screen->availableGeometry().width() - margins.left() - margins.right() - kFrameAllowance
                            : QWIDGETSIZE_MAX;
    pageScroll->SetMostWidth(QWIDGETSIZE_MAX);
    if (treeWidth + body_->spacing() + pageScroll->minimumSizeHint().width() <= room) {
        body_->setDirection(QBoxLayout::LeftToRight);
        tree_->setMinimumHeight(0);
        tree_->setMaximumHeight(QWIDGETSIZE_MAX);
        tree_->setFixedWidth(treeWidth);
        return;
    }
    // Above the pages the tree takes the width, and the height of a few of
    // its lines (it scrolls); the pages get the rest.
    constexpr int kTreeLines = 5;
    body_->setDirection(QBoxLayout::TopToBottom);
    pageScroll->SetMostWidth(room);
    tree_->setMinimumWidth(0);
    tree_->setMaximumWidth(QWIDGETSIZE_MAX);
    const int line = std::max(tree_->fontMetrics().height(), 16) + 4;
    tree_->setFixedHeight(kTreeLines * line + 2 * tree_->frameWidth());
}

void OptionsDlg::OnSelChangedTree(QTreeWidgetItem* current) {
    auto found = itemPages_.constFind(current);
    if (found != itemPages_.cend()) host_.ShowPage(found.value());
}

bool OptionsDlg::CheckMemorySize(uint64_t size) {
    const uint64_t total = tv::settings::ui::SettingsMachineInfo().totalPhysicalMemory();
    // An unknown amount (0) refuses nothing.
    if (total == 0 || size <= total) return true;
    tv::settings::ui::ShowTextBox(this, GetText(120), GetText(121), mb::Ok | mb::IconWarning);
    return false;
}

bool OptionsDlg::ValidateMemoryChoices() {
    struct Choice {
        int page;
        int list;
        int refusedText;
        int32_t current;
    };
    for (const Choice& choice : {Choice{8, 1124, 122, options_.ProgramMemorySizeIndex32},
                                 Choice{1, 1126, 123, options_.GraphicsMemorySizeIndex32}}) {
        const QComboBox* list = tv::settings::ui::Control<QComboBox>(Page(choice.page), choice.list);
        const int index = list ? ChosenMemorySize(*list) : -1;
        // No choice, or the size the program has now: nothing to refuse.
        if (index < 0 || index == choice.current) continue;
        if (!CheckMemorySize(MemorySizeByIndex(static_cast<uint32_t>(index)))) {
            tv::settings::ui::ShowTextBox(this, GetText(choice.refusedText), GetText(121), mb::Ok | mb::IconWarning);
            return false;
        }
    }
    return true;
}

bool OptionsDlg::ValidateGraphDensity() {
    auto* box = tv::settings::ui::Control<QLineEdit>(Page(kOutputPage), 1098);
    if (!box) return true;
    // The curves are sampled every this many pixels: 0 or less would never
    // get across the graph.
    const double density = tv::settings::ui::LeadingDouble(box->text());
    if (density > 0 && std::isfinite(density)) return true;
    // The box is captioned with the page the field is on (shown with it),
    // not with the memory pages' caption.
    std::u16string caption = GetText(121);
    if (QTreeWidgetItem* item = TreeItem(kOutputPage)) {
        tree_->setCurrentItem(item);
        if (!item->text(0).isEmpty()) caption = item->text(0).toStdU16String();
    }
    tv::settings::ui::ShowTextBox(this, GetText(kTextDensityRefused), caption, mb::Ok | mb::IconWarning);
    box->setFocus();
    box->selectAll();
    return false;
}

void OptionsDlg::OnButtonOK() {
    // Everything is checked before anything is stored: a refusal leaves
    // every option and the constants as they were.
    if (!ValidateMemoryChoices() || !ValidateGraphDensity()) return;

    OptionsDialogValues values = OptionsDialogValues::From(options_);
    for (OptionsPage* page : pages_) page->Store(values);

    const OptionsDialogValues previous = OptionsDialogValues::From(options_);
    const std::u16string previousPi = options_.ConstantText ? options_.ConstantText("pi") : std::u16string();
    const std::u16string previousE = options_.ConstantText ? options_.ConstantText("exp") : std::u16string();
    auto setConstant = [this](const std::u16string& digits, const char* name) {
        if (digits.empty()) return;
        const std::string ansi = WideToAnsi(digits.c_str()).value_or(std::string());
        if (!ansi.empty()) options_.SetConstantDigits(ansi.c_str(), name);
    };

    values.ApplyTo(options_);
    const auto* constants = static_cast<const OptionsTab1*>(Page(0));
    setConstant(constants->PiDigits(), "pi");
    setConstant(constants->ExpDigits(), "exp");
    options_.SaveFromDialog = true;
    if (options_.SaveOptions()) {
        accept();
        return;
    }

    // Not saved: the program goes on with the settings it had.
    previous.ApplyTo(options_);
    options_.SaveFromDialog = false;
    options_.ComputeReportLimit();
    g_ErrorTryInfo.SetEnabled(options_.OutputErrors);
    g_ErrorTryInfo.SetBaseFolder(options_.ReportFolder);
    g_ErrorTryInfo.SetSizeLimit(options_.ReportLimit);
    setConstant(previousPi, "pi");
    setConstant(previousE, "exp");
    std::u16string text = GetText(kSaveFailedText);
    const size_t at = text.find(u"%1");
    if (at != std::u16string::npos) text.replace(at, 2, OptionsContainer::OptionsFilePath().u16string());
    // Why: a folder that cannot be written is told apart from a full disk.
    const size_t why = text.find(u"%2");
    if (why != std::u16string::npos) text.replace(why, 2, tv::platform::Utf8ToUtf16(options_.LastSaveError));
    tv::settings::ui::ShowTextBox(this, text, tv::settings::ui::FromQString(windowTitle()), mb::Ok | mb::IconError);
}

OptionsContainer OptionsDlg::DefaultOptions(const OptionsContainer& current) {
    OptionsContainer defaults;
    defaults.AvailablePhysicalMemory = current.AvailablePhysicalMemory;
    // The values a load starts from, then the shipped file's (without it,
    // the built-in ones).
    defaults.QuickRadical = false;
    defaults.TrigonometricExact = 1000;
    XmlDoc seed;
    if (seed.Load(tv::platform::JoinPath(tv::platform::ProgramFolder(), "\\Data\\options.xml")))
        defaults.ReadOptionsDocument(seed);
    defaults.ComputeDerivedSettings();
    // Where the user's databases are is no setting to undo.
    defaults.InternalDataBasePath = current.InternalDataBasePath;
    return defaults;
}

void OptionsDlg::OnDefaults() {
    if (tv::settings::ui::ShowTextBox(this, GetText(31), GetText(32), mb::YesNo | mb::IconWarning) != mb::IdYes) return;
    const OptionsContainer defaults = DefaultOptions(options_);
    const int shown = host_.GetCurrentIndex();
    for (int i = 0; i < kPageCount; ++i) {
        if (i == kHintPage) continue;
        host_.ShowPage(i);
        pages_[static_cast<size_t>(i)]->Fill(defaults);
    }
    host_.ShowPage(shown);
    defaultsFlag_ = true;
}
