/*
 * Maps a real-valued range onto the integer positions 0 to divisions of a QSlider and back. A
 * position change passes through valueChanged to onChanged as a real value and then moves the
 * bubble; configure() mutes that path with m_settingUp. The bubble is made on first need and shown
 * only while the handle is held and there is a text for it.
 */
#include "kest_widgets/kest_slider.h"

#include "kest_widgets/kest_theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

KestSlider::KestSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
    setMinimumWidth(80);
    setMinimumHeight(32);
    setCursor(Qt::PointingHandCursor);
    setPageStep(1);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (m_settingUp) return;
        if (onChanged) onChanged(realValue());
        placeBubble();
    });
    connect(this, &QSlider::sliderPressed, this, &KestSlider::placeBubble);
    connect(this, &QSlider::sliderReleased, this, [this] {
        if (m_bubble) m_bubble->hide();
    });
}

// The bubble is a child of the window and would outlive the slider; the QPointer is null if the
// window deleted it first.
KestSlider::~KestSlider() { delete m_bubble.data(); }

void KestSlider::configure(double min, double max, int divisions, double value) {
    // Set before setRange(), which emits valueChanged itself when the old position falls outside
    // the new range.
    m_settingUp = true;
    m_min = min;
    m_max = max;
    divisions = std::max(1, divisions);
    setRange(0, divisions);
    const double clamped = std::clamp(value, std::min(min, max), std::max(min, max));
    const double span = max - min;
    // For 10 to 20 in 100 steps, 12.34 gives 23.4 and so position 23, which realValue() reads back
    // as 12.3. A range without a span stays at 0, as there is nothing to divide by.
    setValue(span == 0 ? 0 : int(std::lround((clamped - min) / span * divisions)));
    m_settingUp = false;
}

double KestSlider::realValue() const {
    if (maximum() == 0) return m_min;
    return m_min + (m_max - m_min) * value() / maximum();
}

void KestSlider::setIndicatorText(const QString &text) {
    m_indicator = text;
    if (m_bubble && m_bubble->isVisible()) placeBubble();
}

void KestSlider::mousePressEvent(QMouseEvent *event) {
    QSlider::mousePressEvent(event);
    placeBubble();
}

void KestSlider::mouseReleaseEvent(QMouseEvent *event) {
    QSlider::mouseReleaseEvent(event);
    if (m_bubble) m_bubble->hide();
}

void KestSlider::placeBubble() {
    if (!isSliderDown() || m_indicator.isEmpty() || !window()) return;
    if (!m_bubble) {
        m_bubble = new QLabel(window());
        m_bubble->setObjectName(QStringLiteral("sliderValueIndicator"));
        m_bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_bubble->setTextFormat(Qt::PlainText);
        KestTheme::setRole(m_bubble, "sliderBubble");
    }
    m_bubble->setText(m_indicator);
    m_bubble->adjustSize();
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const QPoint anchor = mapTo(window(), QPoint(handle.center().x(), handle.top()));
    m_bubble->move(anchor.x() - m_bubble->width() / 2, anchor.y() - m_bubble->height() - 6);
    m_bubble->raise();
    m_bubble->show();
}
