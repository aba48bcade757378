#pragma once
// A one-shot timer that restarts on every call: only the last call's action runs, `ms` after the
// calls stop. The pending action is not tied to any widget, so a screen closed meanwhile still
// gets its last value sent; the action must not touch the screen.
#include <QPointer>
#include <QTimer>
#include <functional>

class KestDebounce {
public:
    explicit KestDebounce(int ms = 50) : m_ms(ms) {}
    KestDebounce(const KestDebounce &) = delete;
    KestDebounce &operator=(const KestDebounce &) = delete;

    void call(std::function<void()> action);
    void cancel();
    bool isPending() const { return !m_timer.isNull(); }
    int interval() const { return m_ms; }

private:
    int m_ms;
    QPointer<QTimer> m_timer;
};
