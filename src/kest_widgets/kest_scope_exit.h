#pragma once
// Tidies up when a scope is left without finishing its work: by a failure, by the screen going
// away (KestScopeGone), or by a plain return, unless release() said the work is done. Also in a
// coroutine: its locals go when the exception leaves it. The action must not touch a screen that
// may be gone (check a QPointer to it).
#include <functional>
#include <utility>

class KestScopeExit {
public:
    explicit KestScopeExit(std::function<void()> action) : m_action(std::move(action)) {}
    ~KestScopeExit() {
        if (m_action) m_action();
    }
    KestScopeExit(const KestScopeExit &) = delete;
    KestScopeExit &operator=(const KestScopeExit &) = delete;

    // The work is done: nothing to tidy.
    void release() { m_action = nullptr; }

private:
    std::function<void()> m_action;
};
