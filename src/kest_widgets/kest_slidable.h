#pragma once
// A list row that slides to the left to reveal its actions, which together take half the row's
// width. Rows of one group keep at most one open: opening one closes the others. Tapping an
// action closes the row and then runs it; tapping an open row's content closes it.
#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;

class KestSlidable : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString text;
        QString icon;  // a KestIcons name
        QColor color;
        std::function<void()> onPressed{};
    };

    // key: the row's own name (its object name); group: rows that close each other.
    KestSlidable(QWidget *content, QList<Action> actions, const QString &key, const QString &group,
                 QWidget *parent = nullptr);
    // The content made inside the row (no finished widget moved into it): cheaper for long lists.
    KestSlidable(const std::function<QWidget *(QWidget *row)> &makeContent, QList<Action> actions, const QString &key,
                 const QString &group, QWidget *parent = nullptr);
    ~KestSlidable() override;

    QWidget *content() const { return m_content; }
    // The action buttons, built when first needed: a row that is never slid never builds them.
    QList<QWidget *> actionButtons();
    bool isOpen() const { return m_target > 0; }
    void open(bool animated = true);
    void close(bool animated = true);
    // The row of the group that is open now, or null.
    static KestSlidable *openIn(const QString &group);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int revealWidth() const { return width() / 2; }
    void slideTo(int offset, bool animated);
    void setOffset(int offset);
    void place();
    void buildActions();
    void adopt(QWidget *content);
    QVariantAnimation *anim();

    QWidget *m_content = nullptr;
    QWidget *m_panel = nullptr;
    QList<Action> m_actions;
    QList<QWidget *> m_buttons;
    QString m_group;
    QVariantAnimation *m_anim = nullptr;  // made on the first animated slide
    int m_offset = 0;  // how far the content is moved to the left
    int m_target = 0;
    // Drag tracking.
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressPos;
    int m_pressOffset = 0;
};
