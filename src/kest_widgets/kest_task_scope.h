#pragma once
// Binds the coroutines a screen starts to the screen's lifetime. A screen action runs through
// launch(): the overlay is shown first when asked, every failure is caught and logged, the user
// sees t("Error!") (or the text of a KestScreenMessage) while the screen lives, and the overlay
// is always closed. An action that takes a KestProgress is an operation: it holds the overlay
// through that handle (message, progress, Stop) from its start to its end, also when it shows the
// overlay only later. Inside the action every await goes through guard(): when the screen was
// destroyed while the await was suspended, guard() throws KestScopeGone instead of returning,
// so the action's code never touches a dead screen.
#include "kest/kest.h"
#include "kest_widgets/kest_progress.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// A failure whose text is what the user must read (a translated message), shown as it stands.
class KestScreenMessage : public std::runtime_error {
public:
    explicit KestScreenMessage(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// Thrown by guard() when the screen is gone; launch() ends the action quietly.
class KestScopeGone : public std::exception {
public:
    const char *what() const noexcept override { return "screen closed"; }
};

struct KestTaskOptions {
    bool overlay = false;          // an operation: the loading overlay shows before the action
    QString overlayMessage{};
    int overlayDelay = 100;
    // The text shown for a failure; none: KestScreenMessage's text, else t("Error!").
    std::function<QString(const std::exception &)> errorText{};
    bool showError = true;
};

class KestTaskScope {
public:
    using Options = KestTaskOptions;
    using Action = std::function<QCoro::Task<>()>;
    using Operation = std::function<QCoro::Task<>(KestProgress)>;

    // name: how the log names the screen.
    KestTaskScope(QWidget *screen, QString name);
    ~KestTaskScope();
    KestTaskScope(const KestTaskScope &) = delete;
    KestTaskScope &operator=(const KestTaskScope &) = delete;

    bool isAlive() const { return *m_alive; }

    // Starts the action at once and returns; the action is made by calling `action`, after the
    // overlay is up when Options::overlay is set.
    void launch(Action action, Options options = {});
    void launch(Operation operation, Options options = {});

    // Awaits `task`; throws KestScopeGone when the screen died meanwhile.
    template <typename T>
    QCoro::Task<T> guard(QCoro::Task<T> task) {
        const std::shared_ptr<bool> alive = m_alive;
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            if (!*alive) throw KestScopeGone();
        } else {
            T value = co_await std::move(task);
            if (!*alive) throw KestScopeGone();
            co_return value;
        }
    }

    // Awaits `task` like guard(), but a failure of the task itself is logged ("what: text") and
    // gives none (false for a task without a value) instead of ending the action.
    template <typename T>
        requires(!std::is_void_v<T>)
    QCoro::Task<std::optional<T>> attempt(QCoro::Task<T> task, QString what) {
        const std::shared_ptr<bool> alive = m_alive;
        std::optional<T> value;
        try {
            value = co_await std::move(task);
        } catch (const std::exception &e) {
            Kest::log(what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
        if (!*alive) throw KestScopeGone();
        co_return value;
    }
    QCoro::Task<bool> attempt(QCoro::Task<> task, QString what);

    // The text launch() shows for a failure with default options.
    static QString defaultErrorText(const std::exception &e);

private:
    static QCoro::Task<> run(std::shared_ptr<bool> alive, QPointer<QWidget> screen, QString name,
                             Operation operation, bool isOperation, Options options);

    QPointer<QWidget> m_screen;
    QString m_name;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Runs the action as an operation with the overlay up, and closes it, also when the action fails
// (the failure goes on to the caller). Keep the std::function in a named variable when awaiting
// this.
QCoro::Task<> kestWithOverlay(std::function<QCoro::Task<>()> action, QString message = {}, int delay = 100);
