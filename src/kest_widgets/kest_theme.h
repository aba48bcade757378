#pragma once
// The application's one light theme: a neutral palette, a dark-grey accent for the app bar, the
// bottom bar, check boxes, radio buttons and switches, and the sizes the controls share.
#include <QColor>
#include <QProxyStyle>

class QApplication;
class QWidget;

class KestTheme {
public:
    KestTheme() = delete;

    static QColor accent();          // dark grey: bars, indicators, filled buttons
    static QColor accentHover();
    static QColor accentPressed();
    static QColor accentText();      // text on the accent colour
    static QColor onAccent(int alpha);  // white veil on the accent (hover, pressed, disabled)
    static QColor background();      // window background behind the cards
    static QColor cardColor();
    static QColor cardBorder();
    static QColor primaryText();     // body text
    static QColor valueText();       // values beside sliders
    static QColor labelText();       // field labels
    static QColor secondaryText();   // captions, hints
    static QColor mutedText();       // Cancel in lists
    static QColor disabledText();
    static QColor disabledFill();
    static QColor border();          // outlined buttons, text field lines
    static QColor strongBorder();    // dialog frames, input boxes
    static QColor hover();           // light hover fill
    static QColor pressed();         // light pressed fill
    static QColor divider();
    static QColor shadow(int alpha); // black at alpha: shadows and scrims
    static QColor danger();          // destructive actions
    static QColor info();            // neutral actions beside destructive ones (Edit)
    static QColor focusRing();       // the keyboard focus, seen on white and on the accent

    // A colour as style sheets write it.
    static QString css(const QColor &color);

    // The look of a widget comes from the application's style sheet, which selects the theme's
    // classes (KestCard, KestAppBar, KestBottomBar, KestDialog) and these roles:
    //   texts (QLabel): body, bodySmall, subtitle, hint, mutedHint, fieldLabel, caption, value,
    //     sectionTitle, dialogTitle, appBarTitle, sliderValue, sliderBubble;
    //   push buttons: primary (dialog OK), plain (outlined), raised (screen actions), menuItem,
    //     segmentLeft, segmentRight; tool buttons: barButton, bottomBarButton, accentRound,
    //     slideAction (it fills itself with its action's colour); line edits: underlined, boxed,
    //     byte; check boxes: option, dialogOption; radio buttons: choice, roomyChoice;
    //   others: outlined (text areas), rule (a 1-pixel line), tallMenu, surface (white);
    //   table views: flatTable (no frame or grid, a ruled header).
    // Set a role before the widget is first shown.
    static void setRole(QWidget *widget, const char *role);
    // A variant of a role: "danger" (raised), "muted" (menuItem).
    static void setTone(QWidget *widget, const char *tone);
    static QString styleSheet();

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
