#pragma once
// The loading overlay as an operation holds it. An operation (a screen action started with
// launch(..., {.overlay = true}), or one that takes a KestProgress) gets a handle: it opens the
// overlay, sets its message, progress and Stop button, and only its own close() (or the end of
// the action) takes its content away. Handles stack: a second operation started meanwhile shows
// its content until it closes, then the first one's content is back. While a dialog is open over
// the overlay's window the overlay stands aside and returns when the dialog closes, so a dialog is
// never below it. An operation counts as running from its start to its close, also before it has
// shown anything: unsolicited dialogs wait for that (KestDlgUtils::dialogWhenIdle).
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class KestProgress {
public:
    // A handle that shows nothing and counts for nothing (actions that are no operation).
    KestProgress() = default;
    // Starts an operation. `alive`, when given, is the screen's: once it is false the operation
    // neither shows nor counts any more.
    static KestProgress begin(std::shared_ptr<bool> alive = {});

    // Opens the overlay (or changes what it shows) and completes `delay` ms later, so the overlay
    // is up before the work it covers starts. progress: none spins, 0 to 100 is a fraction.
    QCoro::Task<> show(QString message = {}, std::optional<int> progress = std::nullopt, int delay = 100) const;
    // Changes the message and progress at once, opening the overlay when it is not shown yet.
    void update(const QString &message, std::optional<int> progress = std::nullopt) const;
    // A button under the message; pressing it calls onStop once and disables it. An empty text
    // removes it.
    void setStop(const QString &text, std::function<void()> onStop) const;
    // What a quit asks of this operation so that it ends the safe way soon (a search stops, an
    // upload is cut short and closed). Operations without one simply finish.
    void setOnQuit(std::function<void()> onQuit) const;
    // Ends the operation's hold on the overlay; later calls on this handle do nothing.
    void close() const;

    bool isRunning() const;
    bool isShown() const;

    // Whether an operation runs (the overlay's business, not the dialogs').
    static bool anyRunning();
    // Whether an operation's overlay is up: work on a gateway is under way.
    static bool anyShown();
    // The window is about to quit: every running operation's onQuit is called (once).
    static void askAllToEnd();
    // What a lost connection does: every operation's overlay goes, their handles go quiet.
    static void closeAll();
    // A screen went away: on the next turn of the event loop its operations' overlay goes (their
    // coroutines may stay suspended a while).
    static void refreshSoon();

    // Marks a dialog open over `window` while it lives: the overlay of that window stands aside.
    class DialogOpen {
    public:
        explicit DialogOpen(QWidget *window);
        ~DialogOpen();
        DialogOpen(const DialogOpen &) = delete;
        DialogOpen &operator=(const DialogOpen &) = delete;
        static int count();

    private:
        QPointer<QWidget> m_window;
    };

    struct State;

private:
    explicit KestProgress(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};
