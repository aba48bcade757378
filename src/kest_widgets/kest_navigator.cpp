#include "kest_widgets/kest_navigator.h"

#include "kest/kest.h"
#include "kest_widgets/kest_loading_overlay.h"

#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
QPointer<KestNavigator> s_main;

void giveBackFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
} // namespace

KestNavigator::KestNavigator(QWidget *parent) : QWidget(parent), m_stack(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("KestNavigator"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    if (!s_main) s_main = this;
    // Esc and Alt+Left (the platform's Back) do what the screen's back button does; a dialog or a
    // menu on top takes its own Esc first, being a window of its own.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Back)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { goBack(); });
    }
}

bool KestNavigator::goBack() {
    if (depth() < 2) return false;
    // While an operation's overlay is up the screen stays: the overlay offers its own Stop.
    for (const KestLoadingOverlay *overlay : window()->findChildren<KestLoadingOverlay *>())
        if (overlay->isVisible()) return false;
    QWidget *top = currentScreen();
    if (auto *back = top ? top->findChild<QToolButton *>(QStringLiteral("backButton")) : nullptr) {
        if (!back->isVisible() || !back->isEnabled()) return false;
        back->click();
        return true;
    }
    pop();
    return true;
}

KestNavigator::~KestNavigator() {
    // Screens go with the stack; their destroyed signals must not reach a half-destroyed navigator.
    for (auto &e : m_entries)
        if (e.screen) disconnect(e.screen, nullptr, this, nullptr);
}

void KestNavigator::setHome(QWidget *home) {
    QList<KestCompletion<bool>> finished;
    while (!m_entries.isEmpty()) removeTop(finished);
    m_entries.append(Entry{home, {}});
    m_stack->addWidget(home);
    connect(home, &QObject::destroyed, this, &KestNavigator::onScreenDestroyed);
    showTop();
    for (const auto &c : finished) c.complete(true);
}

void KestNavigator::setRoutes(RouteTable routes) { m_routes = std::move(routes); }

bool KestNavigator::hasRoute(const QString &name) const {
    for (const auto &r : m_routes)
        if (r.first == name) return true;
    return false;
}

QCoro::Task<> KestNavigator::push(QWidget *screen) {
    Entry entry{screen, {}};
    const KestCompletion<bool> popped = entry.popped;
    m_entries.append(entry);
    m_stack->addWidget(screen);
    connect(screen, &QObject::destroyed, this, &KestNavigator::onScreenDestroyed);
    showTop();
    co_await popped;
}

QCoro::Task<> KestNavigator::pushNamed(QString name) {
    for (const auto &r : m_routes) {
        if (r.first == name) {
            co_await push(r.second());
            co_return;
        }
    }
    throw KestError(QStringLiteral("Unknown route ") + name);
}

void KestNavigator::removeTop(QList<KestCompletion<bool>> &finished) {
    Entry e = m_entries.takeLast();
    if (e.screen) {
        disconnect(e.screen, nullptr, this, nullptr);
        m_stack->removeWidget(e.screen);
        e.screen->hide();
        // A closed screen's thousands of small blocks would stay with the process as free heap:
        // once it is gone, the pages they leave wholly free go back to the system.
        connect(e.screen, &QObject::destroyed, this, [] { QTimer::singleShot(0, [] { giveBackFreedMemory(); }); });
        e.screen->deleteLater();
    }
    finished.append(e.popped);
}

void KestNavigator::pop() {
    if (m_entries.size() <= 1) return;
    QList<KestCompletion<bool>> finished;
    removeTop(finished);
    showTop();
    // Waiters resume only once the stack is consistent: they may push again at once.
    for (const auto &c : finished) c.complete(true);
}

void KestNavigator::popToFirst() {
    if (m_entries.size() <= 1) return;
    QList<KestCompletion<bool>> finished;
    while (m_entries.size() > 1) removeTop(finished);
    showTop();
    for (const auto &c : finished) c.complete(true);
}

void KestNavigator::onScreenDestroyed(QObject *screen) {
    // A screen deleted by someone else leaves the stack as if popped.
    QList<KestCompletion<bool>> finished;
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries[i].screen == nullptr || m_entries[i].screen == screen) {
            finished.append(m_entries[i].popped);
            m_entries.removeAt(i);
        }
    }
    showTop();
    for (const auto &c : finished) c.complete(true);
}

void KestNavigator::showTop() {
    QWidget *top = currentScreen();
    if (!top) return;
    m_stack->setCurrentWidget(top);
    top->setFocus();
    Q_EMIT currentScreenChanged(top);
}

int KestNavigator::depth() const { return int(m_entries.size()); }

QWidget *KestNavigator::currentScreen() const { return m_entries.isEmpty() ? nullptr : m_entries.last().screen.data(); }

QWidget *KestNavigator::screenAt(int index) const {
    return index >= 0 && index < m_entries.size() ? m_entries[index].screen.data() : nullptr;
}

int KestNavigator::indexOf(const QWidget *screen) const {
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].screen == screen) return i;
    return -1;
}

KestNavigator *KestNavigator::of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *nav = qobject_cast<KestNavigator *>(const_cast<QWidget *>(w))) return nav;
    return s_main.data();
}
