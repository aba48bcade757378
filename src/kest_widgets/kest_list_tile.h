#pragma once
// A list row with a title and a subtitle, an optional small light-grey forward arrow at the right,
// a thin divider above the first row and one below every row. A tap calls onTap. The texts and the
// arrow are painted, not child widgets, on a plain widget (a frame's set-up asks the style sheet
// for its margins): a list of stored gateways is built before the first frame.
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QSpacerItem;

class KestListTile : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString title{};
        QString subtitle{};
        std::function<void()> onTap{};
        bool showArrow = false;
        bool isFirst = false;
        bool onSurface = true;  // drawn on the white list surface (false: on the window background)
    };
    explicit KestListTile(Params params, QWidget *parent = nullptr);
    void setParams(Params params);
    const Params &params() const { return m_params; }
    // Widgets placed between the texts and the arrow (e.g. the main screen's menu button).
    void addTrailing(QWidget *widget);
    // Where the title, the subtitle and the arrow are painted; empty when not shown.
    QRect titleRect() const;
    QRect subtitleRect() const;
    QRect arrowRect() const;
    QFont titleFont() const;
    QFont subtitleFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void sizeTexts();

    Params m_params;
    QSpacerItem *m_texts = nullptr;
    QSpacerItem *m_arrow = nullptr;
    QHBoxLayout *m_trailing = nullptr;
    bool m_hover = false;
    bool m_pressed = false;
};
