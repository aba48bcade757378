#pragma once
// A 100 x 50 tap area of the dark bottom bar: a white icon above white text.
#include <QToolButton>
#include <functional>

class KestBottomBarButton : public QToolButton {
    Q_OBJECT
public:
    // icon: a KestIcons name, drawn white.
    KestBottomBarButton(const QString &icon, const QString &text, std::function<void()> onTap, QWidget *parent = nullptr);
    void setParams(const QString &icon, const QString &text, std::function<void()> onTap);

private:
    std::function<void()> m_onTap;
};
