#pragma once
// A list row with a title and a subtitle, an optional small light-grey forward arrow at the right,
// a thin divider above the first row and one below every row. A tap calls onTap.
#include <QFrame>
#include <functional>

class QLabel;

class KestListTile : public QFrame {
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

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Params m_params;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_arrow = nullptr;
    class QHBoxLayout *m_trailing = nullptr;
    bool m_hover = false;
    bool m_pressed = false;
};
