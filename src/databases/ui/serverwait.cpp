// Server calls of the database dialogs off the window thread (see serverwait.h).
#include "databases/ui/serverwait.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "databases/dberrors.h"
#include "numbers/numberissues.h"
#include "settings/ui/controltexts.h"

namespace tv::databases::ui {

using tv::settings::ui::IdName;
using tv::settings::ui::ToQString;

DbWaitBox::DbWaitBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dbwait"));
    setModal(true);
    auto* text = new QLabel(QStringLiteral("Ожидание ответа сервера базы данных..."), this);
    text->setObjectName(QStringLiteral("text"));
    text->setTextFormat(Qt::PlainText);
    cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancel_->setObjectName(IdName(2));
    cancel_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);

    std::u16string caption;
    LoadTexts(u"dbwait", u"window", &caption);
    setWindowTitle(caption.empty() ? QStringLiteral("Сервер базы данных") : ToQString(caption));
    if (tv::settings::ui::HasText(*this, 0)) text->setText(tv::settings::ui::DisplayText(GetText(0)));
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);
}

void DbWaitBox::reject() {
    // Cancel, Escape and the close button give the wait up; the box stays
    // until the work has ended (its calls give up within a moment).
    if (cancelled_) return;
    cancelled_ = true;
    cancel_->setEnabled(false);
    if (onCancel_) onCancel_();
}

bool RunServerWork(QWidget* parent, const std::function<void()>& work) {
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        QObject* notify = nullptr;  // the box to close when the work ends
        // The work's own stop flag: set by Cancel, read by its server calls.
        std::atomic<bool> stop{false};
    };
    auto state = std::make_shared<State>();
    std::thread worker([state, &work] {
        SetThreadNumberStopFlag(&state->stop);
        {
            // The dialog says a failure, with what failed, in its own box.
            tv::databases::FailuresToldByCaller toldByDialog;
            work();
        }
        SetThreadNumberStopFlag(nullptr);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        if (state->notify)
            QMetaObject::invokeMethod(
                state->notify, [box = static_cast<QDialog*>(state->notify)] { box->done(QDialog::Accepted); },
                Qt::QueuedConnection);
        state->ended.notify_all();
    });
    DbWaitBox box(parent);
    {
        // A server that answers at once shows no box, and the dialog sees
        // no event of its own while it waits.
        std::unique_lock<std::mutex> lock(state->mutex);
        if (!state->ended.wait_for(lock, std::chrono::milliseconds(kShowWaitAfterMs), [&] { return state->done; }))
            state->notify = &box;
    }
    if (state->notify) {
        box.SetOnCancel([state] { state->stop.store(true); });
        box.exec();
    }
    worker.join();
    return !box.Cancelled();
}

}  // namespace tv::databases::ui
