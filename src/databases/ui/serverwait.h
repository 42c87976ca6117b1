// Calls of the database dialogs to a database server, off the window thread.
//
// A dialog that connects to a server, lists its databases or tables, or
// changes a table there hands that work to RunServerWork: the work runs on
// a thread of its own. A server that answers at once is waited for plainly
// (kShowWaitAfterMs at most); otherwise a small modal box says that the
// server is being waited for and offers Cancel, and the window thread goes
// on drawing and answering in the box's event loop. Cancel (or Escape, or
// closing the box) stops the work's server calls as Stop stops those of a
// run: each gives up within a moment (odbccallthread.h), the work ends with its
// failure, the box closes, and the dialog goes on without the server's
// answer.
//
// The work runs with a stop flag of its own: Stop of a running script does
// not end a dialog's wait, and the dialog's Cancel does not stop the script.
// Failures the database layer meets in the work show no box of their own
// (FailuresToldByCaller, dberrors.h): the dialog says each, with what
// failed, in one box of its own from the reason the operation returned.
//
// The box has the object name "dbwait"; its Cancel button "2". Texts come
// from the language section "dbwait".
#pragma once

#include <QDialog>

#include <functional>

#include "settings/langwindow.h"

class QPushButton;

namespace tv::databases::ui {

// How long work may take before the box shows: a server that answers at
// once shows none, and a pause this short goes unnoticed.
inline constexpr int kShowWaitAfterMs = 300;

// Runs work off the window thread and waits for it as described above;
// parent: the dialog that waits (the box's owner). False when the wait was
// cancelled before the work ended (its server calls were given up); work
// has ended in any case when this returns.
bool RunServerWork(QWidget* parent, const std::function<void()>& work);

// The box shown while a server is waited for. It closes when the work
// ends; Cancel only gives the wait up (and is disabled then).
class DbWaitBox : public QDialog, public LangWindow {
    Q_OBJECT
public:
    explicit DbWaitBox(QWidget* parent);
    void SetOnCancel(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }
    bool Cancelled() const { return cancelled_; }

public slots:
    void reject() override;

private:
    QPushButton* cancel_ = nullptr;
    std::function<void()> onCancel_;
    bool cancelled_ = false;
};

}  // namespace tv::databases::ui
