/*
 * Drops the pending timer before starting the next, so an earlier action never runs late.
 */
#include "kest_widgets/kest_debounce.h"

#include "kest/kest.h"

void KestDebounce::call(std::function<void()> action) {
    cancel();
    m_timer = Kest::setTimeout(std::move(action), m_ms);
}

void KestDebounce::cancel() {
    Kest::clearTimeout(m_timer);
    m_timer = nullptr;
}
