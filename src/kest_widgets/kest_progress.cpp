/*
 * Tracks running operations and keeps one overlay in line with the last one shown. An operation
 * from begin() counts as running at once, but shows nothing until update() or show() finds it a
 * window. Changes to what is shown end in syncOverlay(), which reads the shared lists of
 * operations and open dialogs and then creates, refills or dismisses the overlay. While a
 * DialogOpen exists for the top operation's window, the overlay stays away.
 */
#include "kest_widgets/kest_progress.h"

#include "kest/kest.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_loading_overlay.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

struct KestProgress::State {
    std::shared_ptr<bool> alive;
    bool closed = false;
    bool shown = false;
    QPointer<QWidget> window;
    QString message;
    std::optional<int> progress;
    QString stopText;
    std::function<void()> onStop;
    bool stopEnabled = true;
    std::function<void()> onQuit;

    // Closed, its screen gone, or its window gone: it neither shows nor counts.
    bool live() const { return !closed && (!alive || *alive) && (!shown || window); }
};

namespace {

using StatePtr = std::shared_ptr<KestProgress::State>;

// Operations in the order they showed the overlay; the last one shown is what it shows.
QList<std::weak_ptr<KestProgress::State>> &operations() {
    static QList<std::weak_ptr<KestProgress::State>> list;
    return list;
}

// One entry per open dialog: the window it is modal to.
QList<QPointer<QWidget>> &dialogWindows() {
    static QList<QPointer<QWidget>> list;
    return list;
}

void prune() {
    // The list holds weak pointers, so an operation whose owners are gone drops out here even if
    // close() was never called.
    operations().removeIf([](const std::weak_ptr<KestProgress::State> &w) {
        const StatePtr s = w.lock();
        return !s || !s->live();
    });
}

StatePtr topShown() {
    prune();
    const auto &list = operations();
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if (const StatePtr s = it->lock(); s && s->shown) return s;
    return nullptr;
}

void dismissOverlay() {
    auto *overlay = qobject_cast<KestLoadingOverlay *>(KestDlgUtils::loadingContext.data());
    // Cleared before dismiss(), which moves the focus, so that nothing run by that finds the
    // departing overlay here.
    KestDlgUtils::loadingContext = nullptr;
    if (overlay) overlay->dismiss();
}

void pressStop(const std::weak_ptr<KestProgress::State> &weak);

// Brings the one overlay widget in line with the operations and the open dialogs.
void syncOverlay() {
    const StatePtr top = topShown();
    // A shown, live operation has a window, so a null entry left by a destroyed dialog window
    // never matches.
    if (!top || dialogWindows().contains(top->window)) {
        dismissOverlay();
        return;
    }
    auto *overlay = qobject_cast<KestLoadingOverlay *>(KestDlgUtils::loadingContext.data());
    // An overlay covers only the window it was built on, so a top operation on another window
    // needs a new one. On the same window it is reused: when B closes over A, the next sync just
    // writes A's message into it.
    if (overlay && overlay->parentWidget() != top->window) {
        dismissOverlay();
        overlay = nullptr;
    }
    if (!overlay) {
        overlay = new KestLoadingOverlay(top->window);
        KestDlgUtils::loadingContext = overlay;
    }
    overlay->setContent(top->message, top->progress);
    // The button must not keep the state alive, or an abandoned operation would never be pruned.
    const std::weak_ptr<KestProgress::State> weak = top;
    overlay->setAction(top->stopText, [weak] { pressStop(weak); }, top->stopEnabled);
}

void pressStop(const std::weak_ptr<KestProgress::State> &weak) {
    const StatePtr s = weak.lock();
    if (!s || !s->live() || !s->stopEnabled) return;
    // Disabled before the callback runs, so a second press does nothing until setStop() enables it
    // again. The callback is copied because it may call close(), which clears s->onStop while it
    // is still running.
    s->stopEnabled = false;
    const std::function<void()> onStop = s->onStop;
    syncOverlay();
    if (onStop) onStop();
}

// After a dialog closed: the overlay comes back on the next turn of the event loop, so an
// operation that ends right after its dialog does not flash it up for nothing.
void syncSoon() {
    static bool queued = false;
    if (queued) return;
    queued = true;
    QTimer::singleShot(0, qApp, [] {
        // Reset before the sync, so a request made during it queues another turn. Several dialogs
        // closing in one turn share a single sync.
        queued = false;
        syncOverlay();
    });
}

} // namespace

KestProgress KestProgress::begin(std::shared_ptr<bool> alive) {
    auto state = std::make_shared<State>();
    state->alive = std::move(alive);
    prune();
    operations() << state;
    return KestProgress(state);
}

QCoro::Task<> KestProgress::show(QString message, std::optional<int> progress, int delay) const {
    update(message, progress);
    co_await Kest::sleep(delay);
}

void KestProgress::update(const QString &message, std::optional<int> progress) const {
    if (!isRunning()) return;
    m_state->message = message;
    m_state->progress = progress;
    if (!m_state->shown) {
        QWidget *window = KestDlgUtils::appContext ? KestDlgUtils::appContext->window() : QApplication::activeWindow();
        // The message and progress are already stored and shown stays false, so the next update()
        // looks for a window again.
        if (!window) {
            Kest::logWarning(QStringLiteral("KestProgress: no window to show the overlay on"));
            return;
        }
        m_state->window = window;
        m_state->shown = true;
        // Shown last, so on top.
        auto &list = operations();
        // begin() already listed the state; it is moved, not added twice. With A and B begun in
        // that order, showing B and then A leaves A on top. Later updates keep the order.
        list.removeIf([this](const std::weak_ptr<State> &w) { return w.lock() == m_state; });
        list << m_state;
    }
    syncOverlay();
}

void KestProgress::setStop(const QString &text, std::function<void()> onStop) const {
    if (!isRunning()) return;
    m_state->stopText = text;
    m_state->onStop = std::move(onStop);
    m_state->stopEnabled = true;
    syncOverlay();
}

void KestProgress::setOnQuit(std::function<void()> onQuit) const {
    if (!isRunning()) return;
    m_state->onQuit = std::move(onQuit);
}

void KestProgress::close() const {
    // A second close is a no-op. Clearing the callbacks frees what they captured, and the sync
    // uncovers the next shown operation, if there is one.
    if (!m_state || m_state->closed) return;
    m_state->closed = true;
    m_state->onStop = nullptr;
    m_state->onQuit = nullptr;
    syncOverlay();
}

bool KestProgress::isRunning() const { return m_state && m_state->live(); }

bool KestProgress::isShown() const { return isRunning() && m_state->shown; }

bool KestProgress::anyRunning() {
    prune();
    return !operations().isEmpty();
}

bool KestProgress::anyShown() { return topShown() != nullptr; }

void KestProgress::askAllToEnd() {
    prune();
    // A copy, since a callback may begin or close operations and so change the list. Each state is
    // checked again because an earlier callback may have closed it, and the exchange keeps one
    // onQuit from running twice.
    const QList<std::weak_ptr<State>> running = operations();
    for (const auto &w : running)
        if (const StatePtr s = w.lock(); s && s->live())
            if (const std::function<void()> onQuit = std::exchange(s->onQuit, nullptr)) onQuit();
}

void KestProgress::closeAll() {
    // The list is emptied first, and marking the states closed makes later update() calls on them
    // do nothing.
    for (const auto &w : std::exchange(operations(), {}))
        if (const StatePtr s = w.lock()) {
            s->closed = true;
            s->onStop = nullptr;
        }
    syncOverlay();
}

void KestProgress::refreshSoon() { syncSoon(); }

KestProgress::DialogOpen::DialogOpen(QWidget *window) : m_window(window) {
    // One entry per dialog, not per window: with two dialogs on the same window, the overlay stays
    // hidden until both have closed.
    dialogWindows() << m_window;
    syncOverlay();
}

KestProgress::DialogOpen::~DialogOpen() {
    // A window destroyed meanwhile left a null entry; that one goes.
    dialogWindows().removeOne(m_window);
    syncSoon();
}

int KestProgress::DialogOpen::count() { return int(dialogWindows().size()); }
