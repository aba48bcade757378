#pragma once
// Two joined raised buttons in a centred row that read as one two-way switch: the left one white
// with dark text and rounded left corners, the right one in the accent style with rounded right
// corners. Each press calls its callback.
#include <QWidget>
#include <functional>

class QPushButton;

class KestButtonListRow : public QWidget {
    Q_OBJECT
public:
    KestButtonListRow(const QString &leftText, const QString &rightText, std::function<void()> onLeftPressed,
                      std::function<void()> onRightPressed, QWidget *parent = nullptr);
    QPushButton *leftButton() const { return m_left; }
    QPushButton *rightButton() const { return m_right; }

private:
    QPushButton *m_left = nullptr;
    QPushButton *m_right = nullptr;
};
