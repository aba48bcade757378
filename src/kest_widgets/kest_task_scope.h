#pragma once
// Binds the coroutines a screen starts to the screen's lifetime. A screen action runs through
// launch(): the overlay is shown first when asked, every failure is caught and logged, the user
// sees t("Error!") (or the text of a KestScreenMessage) while the screen lives, and the overlay
// is always closed. Inside the action every await goes through guard(): when the screen was
// destroyed while the await was suspended, guard() throws KestScopeGone instead of returning,
// so the action's code never touches a dead screen.
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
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
    bool overlay = false;          // show the loading overlay before the action
    QString overlayMessage{};
    int overlayDelay = 100;
    // The text shown for a failure; none: KestScreenMessage's text, else t("Error!").
    std::function<QString(const std::exception &)> errorText{};
    bool showError = true;
};

class KestTaskScope {
public:
    using Options = KestTaskOptions;

    // name: how the log names the screen.
    KestTaskScope(QWidget *screen, QString name);
    ~KestTaskScope();
    KestTaskScope(const KestTaskScope &) = delete;
    KestTaskScope &operator=(const KestTaskScope &) = delete;

    bool isAlive() const { return *m_alive; }

    // Starts the action at once and returns; the action is made by calling `action`, after the
    // overlay is up when Options::overlay is set.
    void launch(std::function<QCoro::Task<>()> action, Options options = {});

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

    // The text launch() shows for a failure with default options.
    static QString defaultErrorText(const std::exception &e);

private:
    static QCoro::Task<> run(std::shared_ptr<bool> alive, QPointer<QWidget> screen, QString name,
                             std::function<QCoro::Task<>()> action, Options options);

    QPointer<QWidget> m_screen;
    QString m_name;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Shows the overlay, runs the action, hides the overlay, also when the action fails (the failure
// goes on to the caller). Keep the std::function in a named variable when awaiting this.
QCoro::Task<> kestWithOverlay(std::function<QCoro::Task<>()> action, QString message = {}, int delay = 100);
