#pragma once
// A soft shadow under a widget, drawn from a cached nine-patch by a transparent sibling that
// follows the widget. Nothing re-renders the widget itself to draw it, so a repaint inside the
// widget (a spinner, a changed row) repaints only what changed.
#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>

class QWidget;
class KestShadowPainter;

class KestShadow : public QObject {
    Q_OBJECT
public:
    struct Params {
        int blurRadius = 16;
        QPointF offset{0, 2};
        QColor color{0, 0, 0, 44};
        int cornerRadius = 6;  // of the widget's own rounded background
    };
    // The shadow lives as long as the widget; it follows its place, size, stacking and visibility.
    static KestShadow *attach(QWidget *target, Params params);
    ~KestShadow() override;

    // The sibling that paints the shadow, while the widget has a parent (tests look at it).
    QWidget *painterWidget() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KestShadow(QWidget *target, Params params);
    void placePainter();
    void follow();

    QWidget *m_target;
    Params m_params;
    QPointer<KestShadowPainter> m_painter;
};
