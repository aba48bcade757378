#include "kest_widgets/kest_shadow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <qdrawutil.h>
#include <cmath>

namespace {

struct Patch {
    QPixmap pixmap;
    int margin = 0;  // the corners' size: everything nearer the edge than this varies
};

// The shadow of a small rounded rectangle, blurred once by the same filter a drop-shadow effect
// uses, then stretched along its middle for every widget of that kind.
const Patch &patchFor(const KestShadow::Params &p) {
    static QHash<QString, Patch> cache;
    static const bool cleared = [] {
        // The pixmaps go before the application that made them.
        qAddPostRoutine([] { cache.clear(); });
        return true;
    }();
    Q_UNUSED(cleared);
    const QString key = QStringLiteral("%1/%2/%3").arg(p.blurRadius).arg(p.cornerRadius).arg(p.color.rgba(), 0, 16);
    auto it = cache.find(key);
    if (it != cache.end()) return *it;

    const int blur = p.blurRadius;
    const int side = 2 * (p.cornerRadius + blur) + 3;
    QPixmap shape(side, side);
    shape.fill(Qt::transparent);
    {
        QPainter sp(&shape);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.setPen(Qt::NoPen);
        sp.setBrush(Qt::black);
        sp.drawRoundedRect(QRectF(0, 0, side, side), p.cornerRadius, p.cornerRadius);
    }
    // The shadow is thrown far to the side so that it can be cut out without the shape on it.
    const int away = side + 4 * blur;
    QGraphicsScene scene;
    auto *item = scene.addPixmap(shape);
    auto *effect = new QGraphicsDropShadowEffect;
    effect->setBlurRadius(blur);
    effect->setOffset(away, 0);
    effect->setColor(p.color);
    item->setGraphicsEffect(effect);
    // The shape is drawn too (a scene leaves out what lies outside the rendered part), then cut away.
    const int size = side + 2 * blur;
    QImage image(away + size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter ip(&image);
        scene.render(&ip, QRectF(image.rect()), QRectF(-blur, -blur, away + size, size));
    }
    Patch patch{QPixmap::fromImage(image.copy(away, 0, size, size)), 2 * blur + p.cornerRadius + 1};
    return *cache.insert(key, patch);
}

} // namespace

class KestShadowPainter : public QWidget {
public:
    KestShadowPainter(QWidget *parent, KestShadow::Params params) : QWidget(parent), m_params(std::move(params)) {
        setObjectName(QStringLiteral("KestShadowPainter"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    // Room around the widget for the blur and the offset.
    int extent() const {
        return m_params.blurRadius + int(std::ceil(std::max(std::abs(m_params.offset.x()), std::abs(m_params.offset.y()))));
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        const Patch &patch = patchFor(m_params);
        QPainter p(this);
        p.setClipRegion(event->region());
        const int e = extent();
        const QRect widget = rect().adjusted(e, e, -e, -e);
        const QRectF target = QRectF(widget).translated(m_params.offset).adjusted(-m_params.blurRadius, -m_params.blurRadius,
                                                                                 m_params.blurRadius, m_params.blurRadius);
        const int m = patch.margin;
        if (target.width() < 2 * m + 1 || target.height() < 2 * m + 1) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(target, patch.pixmap, QRectF(patch.pixmap.rect()));
            return;
        }
        qDrawBorderPixmap(&p, target.toAlignedRect(), QMargins(m, m, m, m), patch.pixmap);
    }

private:
    KestShadow::Params m_params;
};

KestShadow *KestShadow::attach(QWidget *target, Params params) { return new KestShadow(target, std::move(params)); }

KestShadow::KestShadow(QWidget *target, Params params) : QObject(target), m_target(target), m_params(std::move(params)) {
    setObjectName(QStringLiteral("KestShadow"));
    target->installEventFilter(this);
    placePainter();
}

KestShadow::~KestShadow() { delete m_painter.data(); }

QWidget *KestShadow::painterWidget() const { return m_painter.data(); }

void KestShadow::placePainter() {
    QWidget *parent = m_target->parentWidget();
    if (!parent || m_target->isWindow()) {
        delete m_painter.data();
        return;
    }
    if (!m_painter)
        m_painter = new KestShadowPainter(parent, m_params);
    else if (m_painter->parentWidget() != parent)
        m_painter->setParent(parent);
    follow();
    // Shown with the widget: hidden when it is hidden by hand, otherwise with the parent.
    const bool hiddenByHand = m_target->testAttribute(Qt::WA_WState_ExplicitShowHide) && m_target->isHidden();
    if (hiddenByHand)
        m_painter->hide();
    else if (parent->isVisible())
        m_painter->setVisible(m_target->isVisible());
    else
        m_painter->show();
}

void KestShadow::follow() {
    if (!m_painter) return;
    const int e = m_painter->extent();
    m_painter->setGeometry(m_target->geometry().adjusted(-e, -e, e, e));
    m_painter->stackUnder(m_target);
}

bool KestShadow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::ParentChange:
            placePainter();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ZOrderChange:
            follow();
            break;
        case QEvent::ShowToParent:
            if (m_painter) {
                follow();
                m_painter->show();
            }
            break;
        case QEvent::HideToParent:
            if (m_painter) m_painter->hide();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
