// The help window (see helpwindow.h).
#include "app/helpwindow/helpwindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/qtbridges.h"
#include "app/screenfit.h"

namespace WindowClassesInterface {

namespace {

QString Qt16(const std::u16string& text) { return QString::fromStdU16String(text); }

// The first "%" of a language text replaced by what it stands for.
QString Fill(const std::u16string& text, const QString& value) {
    QString out = Qt16(text);
    const qsizetype at = out.indexOf(QLatin1Char('%'));
    if (at >= 0) out.replace(at, 1, value);
    return out;
}

// Links that lead out of the documents (web pages, mail) go to the
// desktop; the documents' own links and places stay in the window.
bool LeadsOut(const QUrl& url) {
    const QString scheme = url.scheme();
    return !scheme.isEmpty() && scheme != QLatin1String("file");
}

}  // namespace

HelpWindow::HelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("helpWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("helpToolBar"));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar_->setIconSize(QSize(16, 16));
    back_ = toolBar_->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QString());
    back_->setShortcut(QKeySequence::Back);
    forward_ = toolBar_->addAction(style()->standardIcon(QStyle::SP_ArrowForward), QString());
    forward_->setShortcut(QKeySequence::Forward);
    start_ = toolBar_->addAction(style()->standardIcon(QStyle::SP_ArrowUp), QString());
    start_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
    toolBar_->addSeparator();
    findLabel_ = new QLabel(toolBar_);
    toolBar_->addWidget(findLabel_);
    findEdit_ = new QLineEdit(toolBar_);
    findEdit_->setObjectName(QStringLiteral("helpFind"));
    findEdit_->setClearButtonEnabled(true);
    findEdit_->setMinimumWidth(120);
    findEdit_->setMaximumWidth(240);
    toolBar_->addWidget(findEdit_);
    // Next and Previous as arrows (their words are their tips), so that the
    // bar keeps Open in browser in view in a narrow window.
    findNext_ = new QAction(style()->standardIcon(QStyle::SP_ArrowDown), QString(), this);
    findNext_->setShortcut(QKeySequence::FindNext);
    findPrevious_ = new QAction(style()->standardIcon(QStyle::SP_ArrowUp), QString(), this);
    findPrevious_->setShortcut(QKeySequence::FindPrevious);
    for (QAction* action : {findNext_, findPrevious_}) {
        auto* button = new QToolButton(toolBar_);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        toolBar_->addWidget(button);
    }
    auto* spring = new QWidget(toolBar_);
    spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar_->addWidget(spring);
    openInBrowser_ = toolBar_->addAction(style()->standardIcon(QStyle::SP_DesktopIcon), QString());

    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("helpBrowser"));
    // Links are followed here (OnAnchorClicked), so that places in the
    // documents join the history and web addresses go to the desktop.
    browser_->setOpenLinks(false);

    // Below the page: what find has to say (a text the page lacks).
    findNote_ = new QLabel(this);
    findNote_->setObjectName(QStringLiteral("helpFindNote"));
    findNote_->setContentsMargins(6, 2, 6, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(browser_, 1);
    layout->addWidget(findNote_);

    // A place of a document (a built-in's entry) is shown again at its
    // anchor: the position the browser keeps for such a step is the one
    // before it scrolled there.
    auto landOnPlace = [this] {
        const QString place = browser_->source().fragment();
        if (!place.isEmpty()) browser_->scrollToAnchor(place);
    };
    connect(back_, &QAction::triggered, this, [this, landOnPlace] {
        browser_->backward();
        landOnPlace();
    });
    connect(forward_, &QAction::triggered, this, [this, landOnPlace] {
        browser_->forward();
        landOnPlace();
    });
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);
    connect(start_, &QAction::triggered, this, [this] {
        QUrl top = browser_->source();
        top.setFragment(QString());
        if (!top.isEmpty()) browser_->setSource(top);
        browser_->verticalScrollBar()->setValue(0);
    });
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] { OnSourceChanged(); });
    connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::OnAnchorClicked);
    connect(findEdit_, &QLineEdit::returnPressed, this, [this] { FindNext(false); });
    connect(findEdit_, &QLineEdit::textChanged, this, [this] { ClearNote(); });
    connect(findNext_, &QAction::triggered, this, [this] { FindNext(false); });
    connect(findPrevious_, &QAction::triggered, this, [this] { FindNext(true); });
    connect(openInBrowser_, &QAction::triggered, this, [this] { OpenInBrowser(); });
    auto* findFocus = new QAction(this);
    findFocus->setShortcut(QKeySequence::Find);
    addAction(findFocus);
    connect(findFocus, &QAction::triggered, this, [this] {
        findEdit_->setFocus();
        findEdit_->selectAll();
    });
    back_->setEnabled(false);
    forward_->setEnabled(false);

    LoadLanguageTexts();
    windowId_ = tv::app::RegisterWindow(this, tv::platform::WindowKind::Dialog);

    // A page of text wide, and never more than nine tenths of the screen.
    QSize size(980, 720);
    if (const QScreen* screen = owner ? owner->screen() : QApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    resize(size);
    // Over the main window each time it opens (a shown window stays where
    // the user has it).
    tv::app::CentreWhenShown(*this);
}

HelpWindow::~HelpWindow() { tv::app::UnregisterWindow(windowId_); }

void HelpWindow::LoadLanguageTexts() {
    std::u16string caption;
    LoadTexts(u"help", u"window", &caption);
    back_->setText(Qt16(GetText(kTextBack)));
    forward_->setText(Qt16(GetText(kTextForward)));
    start_->setText(Qt16(GetText(kTextStart)));
    findLabel_->setText(Qt16(GetText(kTextFind)) + QLatin1Char(' '));
    findNext_->setText(Qt16(GetText(kTextFindNext)));
    findPrevious_->setText(Qt16(GetText(kTextFindPrevious)));
    openInBrowser_->setText(Qt16(GetText(kTextOpenInBrowser)));
    setWindowTitle(caption.empty() ? QStringLiteral("Tervalon") : Qt16(caption));
}

bool HelpWindow::ShowDocument(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        Warn(Fill(GetText(kTextDocumentMissing), path), windowTitle());
        return false;
    }
    // The document already shown stays where the reader left it.
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (browser_->source().adjusted(QUrl::RemoveFragment) != url) browser_->setSource(url);
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    return true;
}

QString HelpWindow::CurrentDocument() const { return browser_->source().adjusted(QUrl::RemoveFragment).toLocalFile(); }

void HelpWindow::ClearNote() {
    // While the desktop's opener works, the line says so.
    findNote_->setText(launches_ > 0 ? waitingNote_ : QString());
}

void HelpWindow::OnSourceChanged() {
    ClearNote();
    // The window is named after the document it shows ("Tervalon help").
    const QString title = browser_->documentTitle();
    if (!title.isEmpty()) setWindowTitle(title);
}

void HelpWindow::OnAnchorClicked(const QUrl& link) {
    const QUrl url = browser_->source().resolved(link);
    // A web address goes to the desktop's browser, as Open in browser does.
    if (LeadsOut(url))
        Launch(url.toString(), url.toString(), {});
    else
        browser_->setSource(url);
}

bool HelpWindow::FindNext(bool backwards) {
    const QString text = findEdit_->text();
    ClearNote();
    if (text.isEmpty()) return false;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (browser_->find(text, flags)) return true;
    // From the other end of the page once more, so every match is reached.
    const QTextCursor before = browser_->textCursor();
    QTextCursor wrap(browser_->document());
    wrap.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    browser_->setTextCursor(wrap);
    if (browser_->find(text, flags)) return true;
    browser_->setTextCursor(before);
    findNote_->setText(Fill(GetText(kTextNotFound), text));
    return false;
}

void HelpWindow::OpenInBrowser(std::function<void(bool opened)> done) {
    const QString document = CurrentDocument();
    if (document.isEmpty()) {
        if (done) done(false);
        return;
    }
    Launch(document, QDir::toNativeSeparators(document), std::move(done));
}

void HelpWindow::Launch(const QString& target, const QString& shown, std::function<void(bool opened)> done) {
    // xdg-open answers once it has handed the target over, or found no
    // program for it (which can take seconds); the window goes on meanwhile
    // and shows the wait. Its process belongs to the application, so
    // closing this window does not cut it short.
    auto* process = new QProcess(qApp);
    // What the opener writes is its own words: the box says it in the
    // interface's language instead.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QPointer<HelpWindow> self(this);
    auto finish = [self, process, shown, done](bool opened, bool openerMissing) {
        process->deleteLater();
        if (self) {
            self->EndWait();
            if (!opened) {
                QString text = Fill(self->GetText(kTextBrowserFailed), shown);
                if (openerMissing)
                    text += QStringLiteral("\n\n") +
                            Fill(self->GetText(kTextBrowserMissing), QString::fromLatin1(kDesktopOpener));
                self->Warn(text, Qt16(self->GetText(kTextBrowserCaption)));
            }
        }
        if (done) done(opened);
    };
    connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finish(false, true);
    });
    connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0, false);
    });
    ShowWait(shown);
    // The target is one argument of its own: no command line is built.
    process->start(QString::fromLatin1(kDesktopOpener), {target});
}

void HelpWindow::ShowWait(const QString& shown) {
    if (launches_++ == 0) {
        setCursor(Qt::BusyCursor);
        openInBrowser_->setEnabled(false);
    }
    waitingNote_ = Fill(GetText(kTextWaiting), shown);
    findNote_->setText(waitingNote_);
}

void HelpWindow::EndWait() {
    if (launches_ == 0 || --launches_ > 0) return;
    unsetCursor();
    openInBrowser_->setEnabled(true);
    if (findNote_->text() == waitingNote_) findNote_->clear();
    waitingNote_.clear();
}

void HelpWindow::Warn(const QString& text, const QString& caption) {
    tv::platform::ShowMessageBox(windowId_, text.toStdU16String(), caption.toStdU16String(),
                                 tv::platform::mb::Ok | tv::platform::mb::IconWarning);
}

void HelpWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (findEdit_->hasFocus() && !findEdit_->text().isEmpty()) {
            findEdit_->clear();
            browser_->setFocus();
        } else {
            close();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace WindowClassesInterface
