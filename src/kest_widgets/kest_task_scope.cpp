#include "kest_widgets/kest_task_scope.h"

#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest_widgets/kest_dlg_utils.h"

KestTaskScope::KestTaskScope(QWidget *screen, QString name) : m_screen(screen), m_name(std::move(name)) {}

KestTaskScope::~KestTaskScope() { *m_alive = false; }

QString KestTaskScope::defaultErrorText(const std::exception &e) {
    if (const auto *shown = dynamic_cast<const KestScreenMessage *>(&e)) return shown->text();
    const QString key = QStringLiteral("Error!");
    return KestDlgUtils::translator ? KestDlgUtils::translator->t(key) : key;
}

void KestTaskScope::launch(std::function<QCoro::Task<>()> action, Options options) {
    // The task runs on by itself; everything it needs is in its own frame.
    auto task = run(m_alive, m_screen, m_name, std::move(action), std::move(options));
}

QCoro::Task<> KestTaskScope::run(std::shared_ptr<bool> alive, QPointer<QWidget> screen, QString name,
                                 std::function<QCoro::Task<>()> action, Options options) {
    QString failure;
    bool failed = false;
    try {
        if (options.overlay) co_await KestDlgUtils::showLoading(options.overlayDelay, options.overlayMessage);
        if (!*alive) throw KestScopeGone();
        co_await action();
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
    KestDlgUtils::hideLoading();
    if (failed && options.showError && *alive && !failure.isEmpty()) {
        // Not awaited: the action is over, the dialog lives on its own.
        auto shown = KestDlgUtils::dialog(screen.data(), failure);
    }
}

QCoro::Task<> kestWithOverlay(std::function<QCoro::Task<>()> action, QString message, int delay) {
    co_await KestDlgUtils::showLoading(delay, message);
    try {
        co_await action();
    } catch (...) {
        KestDlgUtils::hideLoading();
        throw;
    }
    KestDlgUtils::hideLoading();
}
