#pragma once
// The application's one light theme: a neutral palette, a dark-grey accent for the app bar, the
// bottom bar, check boxes, radio buttons and switches, and the sizes the controls share.
#include <QColor>
#include <QProxyStyle>

class QApplication;

class KestTheme {
public:
    KestTheme() = delete;

    static QColor accent();          // dark grey: bars, indicators, filled buttons
    static QColor accentText();      // text on the accent colour
    static QColor background();      // window background behind the cards
    static QColor cardColor();
    static QColor secondaryText();   // captions, hints
    static QColor divider();
    static QColor danger();          // destructive actions

    // Installs the palette, the style and the base style sheet on the application.
    static void apply(QApplication &app);
};

// Fusion with the accent-coloured indicators of the theme.
class KestStyle : public QProxyStyle {
public:
    KestStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};
