/*
 * Lets a row's content slide left to uncover a panel of action buttons at its right edge. A drag
 * on the content, seen through an event filter, or a call to open() or close() changes m_offset,
 * and place() positions content and panel from it. m_target holds where the row is meant to rest,
 * which a resize relies on. The rows share openRows(), which holds one open row per group, so
 * opening a row closes the previous one. The panel and the animation are created when first
 * needed.
 */
#include "kest_widgets/kest_slidable.h"

#include "kest_widgets/kest_icons.h"
#include "kest_widgets/kest_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVariantAnimation>

namespace {
QHash<QString, QPointer<KestSlidable>> &openRows() {
    static QHash<QString, QPointer<KestSlidable>> rows;
    return rows;
}
constexpr int kDragThreshold = 8;

// A slide-out action: filled with its own colour (darker while pressed); the theme draws its icon
// and text over it.
class ActionButton : public QToolButton {
public:
    ActionButton(const QColor &color, QWidget *parent) : QToolButton(parent), m_color(color) {}

protected:
    void paintEvent(QPaintEvent *event) override {
        {
            // This painter must end before the base class opens its own on the same widget, hence
            // the inner scope.
            QPainter p(this);
            p.fillRect(rect(), isDown() ? m_color.darker(115) : m_color);
        }
        QToolButton::paintEvent(event);
    }

private:
    QColor m_color;
};
} // namespace

KestSlidable::KestSlidable(QWidget *content, QList<Action> actions, const QString &key, const QString &group,
                           QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)), m_group(group) {
    setObjectName(key);
    content->setParent(this);
    adopt(content);
}

KestSlidable::KestSlidable(const std::function<QWidget *(QWidget *row)> &makeContent, QList<Action> actions,
                           const QString &key, const QString &group, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)), m_group(group) {
    setObjectName(key);
    // makeContent gets this row to use as the parent and must return a widget, since adopt() uses
    // it at once.
    adopt(makeContent(this));
}

void KestSlidable::adopt(QWidget *content) {
    m_content = content;
    m_content->installEventFilter(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QVariantAnimation *KestSlidable::anim() {
    if (!m_anim) {
        m_anim = new QVariantAnimation(this);
        m_anim->setDuration(160);
        m_anim->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setOffset(v.toInt()); });
    }
    return m_anim;
}

QList<QWidget *> KestSlidable::actionButtons() {
    buildActions();
    return m_buttons;
}

void KestSlidable::buildActions() {
    // m_panel is set before the buttons are made, so the place() at the end can call back in here
    // without building twice.
    if (m_panel) return;
    m_panel = new QWidget(this);
    m_panel->hide();
    auto *row = new QHBoxLayout(m_panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const Action &action : std::as_const(m_actions)) {
        auto *b = new ActionButton(action.color, m_panel);
        b->setObjectName(QStringLiteral("slidableAction_") + action.icon);
        b->setText(action.text);
        b->setIcon(KestIcons::icon(action.icon, KestTheme::accentText(), 22));
        b->setIconSize(QSize(22, 22));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setCursor(Qt::PointingHandCursor);
        KestTheme::setRole(b, "slideAction");
        const auto onPressed = action.onPressed;
        connect(b, &QToolButton::clicked, this, [this, onPressed] {
            // The row has left openRows() before onPressed runs, so openIn() does not return it to
            // the action.
            close();
            if (onPressed) onPressed();
        });
        row->addWidget(b);
        m_buttons << b;
    }
    place();
}

KestSlidable::~KestSlidable() {
    auto &rows = openRows();
    // Another row may hold the group by now, and its entry must stay.
    if (rows.value(m_group) == this) rows.remove(m_group);
}

KestSlidable *KestSlidable::openIn(const QString &group) { return openRows().value(group).data(); }

QSize KestSlidable::sizeHint() const { return m_content->sizeHint(); }
QSize KestSlidable::minimumSizeHint() const { return m_content->minimumSizeHint(); }

void KestSlidable::open(bool animated) {
    auto &rows = openRows();
    if (KestSlidable *other = rows.value(m_group); other && other != this) other->close(animated);
    rows[m_group] = this;
    slideTo(revealWidth(), animated);
}

void KestSlidable::close(bool animated) {
    auto &rows = openRows();
    if (rows.value(m_group) == this) rows.remove(m_group);
    slideTo(0, animated);
}

void KestSlidable::slideTo(int offset, bool animated) {
    m_target = offset;
    // A slide still running would go on overwriting the offset set here.
    if (m_anim) m_anim->stop();
    if (!animated || !isVisible()) {
        setOffset(offset);
        return;
    }
    anim()->setStartValue(m_offset);
    anim()->setEndValue(offset);
    anim()->start();
}

void KestSlidable::setOffset(int offset) {
    m_offset = std::clamp(offset, 0, revealWidth());
    place();
}

void KestSlidable::place() {
    const int w = width(), h = height();
    m_content->setGeometry(-m_offset, 0, w, h);
    if (m_offset > 0) buildActions();
    if (!m_panel) return;
    // The panel keeps its full width and is only shifted: in a row 400 wide, with a reveal width
    // of 160 and an offset of 100, it starts at 300 and its last 60 pixels lie outside.
    m_panel->setGeometry(w - m_offset, 0, revealWidth(), h);
    m_panel->setVisible(m_offset > 0);
}

void KestSlidable::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A row on its way open or shut jumps to its end position, because m_target decides and not
    // the current offset.
    m_offset = m_target > 0 ? revealWidth() : 0;
    if (m_target > 0) m_target = revealWidth();
    place();
}

bool KestSlidable::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_content) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton) break;
        m_pressed = true;
        m_dragging = false;
        // Global coordinates, because the content moves under the pointer and local ones would
        // shift with it.
        m_pressPos = e->globalPosition().toPoint();
        m_pressOffset = m_offset;
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!m_pressed) break;
        const QPoint d = e->globalPosition().toPoint() - m_pressPos;
        // A move of up to 8 pixels, or a mostly vertical one, starts no drag, and the event goes
        // on to the content.
        if (!m_dragging && std::abs(d.x()) > kDragThreshold && std::abs(d.x()) > std::abs(d.y())) {
            m_dragging = true;
            if (m_anim) m_anim->stop();
        }
        if (m_dragging) {
            setOffset(m_pressOffset - d.x());
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton || !m_pressed) break;
        // Cleared before the release sent below, which passes through this same filter and must
        // get to the content.
        m_pressed = false;
        const bool wasOpen = m_pressOffset > 0;
        if (m_dragging || wasOpen) {
            m_dragging = false;
            // The content must not take this as a tap: it sees a release outside itself.
            QMouseEvent outside(QEvent::MouseButtonRelease, QPointF(-1, -1), QPointF(-1, -1), e->button(),
                                e->buttons(), e->modifiers());
            QApplication::sendEvent(m_content, &outside);
            // With a reveal width of 160, a closed row opens from an offset of 54. A fully open
            // one stays open from 107 to 159, so a plain tap, which leaves it at 160, closes it.
            if (!wasOpen && m_offset > revealWidth() / 3) open();
            else if (wasOpen && m_offset > revealWidth() * 2 / 3 && m_offset != m_pressOffset) open();
            else close();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
