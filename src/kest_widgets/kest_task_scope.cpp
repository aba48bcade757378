/*
 * Runs the coroutines a screen starts and tracks through a shared flag whether that screen still
 * exists. Both launch() overloads end in run(), which takes its arguments by value, shows the
 * overlay if asked, awaits the operation and turns a failure into a log entry and a dialog. The
 * destructor clears the flag; a suspended coroutine reads it through its own shared_ptr when it
 * resumes.
 */
#include "kest_widgets/kest_task_scope.h"

#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest_widgets/kest_dlg_utils.h"

KestTaskScope::KestTaskScope(QWidget *screen, QString name) : m_screen(screen), m_name(std::move(name)) {}

KestTaskScope::~KestTaskScope() {
    *m_alive = false;
    KestProgress::refreshSoon();
}

QString KestTaskScope::defaultErrorText(const std::exception &e) {
    if (const auto *shown = dynamic_cast<const KestScreenMessage *>(&e)) return shown->text();
    const QString key = QStringLiteral("Error!");
    return KestDlgUtils::translator ? KestDlgUtils::translator->t(key) : key;
}

void KestTaskScope::launch(Action action, Options options) {
    const Operation operation = [action = std::move(action)](KestProgress) { return action(); };
    const bool isOperation = options.overlay;
    // The task runs on by itself; everything it needs is in its own frame.
    auto task = run(m_alive, m_screen, m_name, operation, isOperation, std::move(options));
}

void KestTaskScope::launch(Operation operation, Options options) {
    auto task = run(m_alive, m_screen, m_name, std::move(operation), true, std::move(options));
}

QCoro::Task<bool> KestTaskScope::attempt(QCoro::Task<> task, QString what) {
    // Copied into the coroutine's frame because the scope itself may be destroyed during the
    // await, and m_alive with it.
    const std::shared_ptr<bool> alive = m_alive;
    bool done = false;
    try {
        co_await std::move(task);
        done = true;
    } catch (const std::exception &e) {
        Kest::log(what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    // Stands outside the try block: KestScopeGone is a std::exception, and the catch above would
    // otherwise log it as a failure of the task.
    if (!*alive) throw KestScopeGone();
    co_return done;
}

QCoro::Task<> KestTaskScope::run(std::shared_ptr<bool> alive, QPointer<QWidget> screen, QString name,
                                 Operation operation, bool isOperation, Options options) {
    KestProgress progress = isOperation ? KestProgress::begin(alive) : KestProgress();
    QString failure;
    bool failed = false;
    // KestScopeGone has to be caught ahead of its base class std::exception, or closing a screen
    // would be logged as an error.
    try {
        if (options.overlay) co_await progress.show(options.overlayMessage, std::nullopt, options.overlayDelay);
        // The screen can close during the overlay delay; the operation is then never called.
        if (!*alive) throw KestScopeGone();
        co_await operation(progress);
    } catch (const KestScopeGone &) {
        // The screen was closed while the action waited: its result has nowhere to go.
    } catch (const std::exception &e) {
        Kest::log(QString::fromUtf8(e.what()), name);
        failed = true;
        failure = options.errorText ? options.errorText(e) : defaultErrorText(e);
    } catch (...) {
        Kest::log(QStringLiteral("unknown failure"), name);
        failed = true;
        failure = defaultErrorText(std::runtime_error("unknown failure"));
    }
    progress.close();
    // The dialog is detached, so run() ends without waiting for the user to dismiss it. An
    // errorText that returns an empty string suppresses it.
    if (failed && options.showError && *alive && !failure.isEmpty())
        Kest::detach(KestDlgUtils::dialog(screen.data(), failure), QStringLiteral("error dialog"));
}

QCoro::Task<> kestWithOverlay(std::function<QCoro::Task<>()> action, QString message, int delay) {
    KestProgress progress = KestProgress::begin();
    co_await progress.show(message, std::nullopt, delay);
    try {
        co_await action();
    } catch (...) {
        progress.close();
        throw;
    }
    progress.close();
}
