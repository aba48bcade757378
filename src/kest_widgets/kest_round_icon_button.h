#pragma once
// A circular raised button showing an icon.
#include <QToolButton>
#include <functional>

class KestRoundIconButton : public QToolButton {
    Q_OBJECT
public:
    // icon: a KestIcons name, drawn white on the accent colour.
    KestRoundIconButton(const QString &icon, std::function<void()> onPressed, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::function<void()> m_onPressed;
};
