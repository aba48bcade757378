#pragma once
// A one-shot result that one coroutine can co_await: the producer calls complete() once, the
// awaiting coroutine resumes with the value. Unlike awaiting a widget's signal, the awaiting side
// resumes even when the widget that produced the result is destroyed (the producer completes it
// from its destructor path).
// moc cannot parse the standard coroutine headers.
#ifndef Q_MOC_RUN
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

template <typename T>
class KestCompletion {
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    bool isDone() const { return m_state->value.has_value(); }

    // Later calls are ignored: the first result wins.
    void complete(T value) const {
        if (m_state->value) return;
        m_state->value = std::move(value);
        // Keep the state alive while the resumed coroutine runs; it may drop its own copy.
        const auto keep = m_state;
        if (auto h = std::exchange(keep->waiter, {})) h.resume();
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
        T await_resume() { return *state->value; }
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
#endif // Q_MOC_RUN
