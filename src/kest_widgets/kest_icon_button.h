#pragma once
// A 36 x 36 square button with 4-pixel rounded corners filled with a colour (the accent by
// default) and a 24-pixel icon.
#include <QColor>
#include "kest_widgets/kest_theme.h"
#include <QToolButton>
#include <functional>
#include <optional>

class KestIconButton : public QToolButton {
    Q_OBJECT
public:
    struct Params {
        QString icon{};  // a KestIcons name
        std::function<void()> onPressed{};
        std::optional<QColor> color{};  // none: the theme's accent
        QColor iconColor = KestTheme::accentText();
        double opacity = 1.0;
        QString label{};  // what it does, in the current language: its tool tip and accessible name
    };
    explicit KestIconButton(Params params, QWidget *parent = nullptr);
    void setParams(Params params);
    // The fill actually painted: color at opacity.
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Params m_params;
};
