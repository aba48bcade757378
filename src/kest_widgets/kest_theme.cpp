/*
 * Defines the colours of the widgets and turns them into a style sheet, a palette and a style
 * based on Fusion. Widgets pick their look by class, object name, or the kestRole and kestTone
 * properties that setRole() and setTone() attach and the selectors in styleSheet() match. apply()
 * installs everything on the application in a fixed order: style, palette, font, sheet. KestStyle
 * paints check boxes, radio buttons and horizontal sliders itself, with the same accent colour,
 * and leaves other drawing to Fusion.
 */
#include "kest_widgets/kest_theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyleOptionSlider>
#include <QWidget>

// The hover and pressed shades below are constants of their own, not derived from this one, so a
// new accent means changing all three. valueText() follows by itself.
QColor KestTheme::accent() { return QColor(0x42, 0x42, 0x42); }
QColor KestTheme::accentHover() { return QColor(0x55, 0x55, 0x55); }
QColor KestTheme::accentPressed() { return QColor(0x30, 0x30, 0x30); }
QColor KestTheme::accentText() { return Qt::white; }
QColor KestTheme::onAccent(int alpha) { return QColor(255, 255, 255, alpha); }
QColor KestTheme::background() { return QColor(0xF3, 0xF3, 0xF4); }
QColor KestTheme::cardColor() { return Qt::white; }
QColor KestTheme::cardBorder() { return QColor(0xE6, 0xE6, 0xE6); }
QColor KestTheme::primaryText() { return QColor(0x21, 0x21, 0x21); }
QColor KestTheme::valueText() { return accent(); }
QColor KestTheme::labelText() { return QColor(0x61, 0x61, 0x61); }
QColor KestTheme::secondaryText() { return QColor(0x75, 0x75, 0x75); }
QColor KestTheme::mutedText() { return QColor(0x8A, 0x8A, 0x8A); }
QColor KestTheme::disabledText() { return QColor(0xA0, 0xA0, 0xA0); }
QColor KestTheme::disabledFill() { return QColor(0xBD, 0xBD, 0xBD); }
QColor KestTheme::border() { return QColor(0xC8, 0xC8, 0xC8); }
QColor KestTheme::strongBorder() { return QColor(0x9E, 0x9E, 0x9E); }
QColor KestTheme::hover() { return QColor(0xF0, 0xF0, 0xF0); }
QColor KestTheme::pressed() { return QColor(0xE3, 0xE3, 0xE3); }
QColor KestTheme::divider() { return QColor(0xE0, 0xE0, 0xE0); }
QColor KestTheme::shadow(int alpha) { return QColor(0, 0, 0, alpha); }
QColor KestTheme::danger() { return QColor(0xD3, 0x2F, 0x2F); }
QColor KestTheme::info() { return QColor(0x19, 0x76, 0xD2); }
QColor KestTheme::focusRing() { return QColor(0x42, 0xA5, 0xF5); }

// name() writes #rrggbb and would drop the alpha, so translucent colours take the rgba form. The
// alpha becomes a fraction with two decimals: onAccent(30) gives rgba(255,255,255,0.12), as 30/255
// is 0.118. arg() without an L flag ignores the user's locale, so the decimal separator stays a
// point.
QString KestTheme::css(const QColor &c) {
    if (c.alpha() == 255) return c.name();
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 2);
}

// Qt does not evaluate property selectors again when a property changes. Set the role before the
// widget is first styled; a later change needs an unpolish and polish of the widget to show.
void KestTheme::setRole(QWidget *widget, const char *role) { widget->setProperty("kestRole", QString::fromLatin1(role)); }

// A tone refines a role. The sheet has tone rules only for raised with danger and for menuItem
// with muted; another pairing changes nothing. The timing rule of setRole() holds here too.
void KestTheme::setTone(QWidget *widget, const char *tone) { widget->setProperty("kestTone", QString::fromLatin1(tone)); }

namespace {

// Builds a property selector: role("QLabel", "body") gives QLabel[kestRole="body"]. The type part
// also matches subclasses of that type.
QString role(const char *type, const char *name) { return QStringLiteral("%1[kestRole=\"%2\"]").arg(QLatin1String(type), QLatin1String(name)); }

// A weight of 0 leaves font-weight out, so it comes from elsewhere: text(18, primaryText(), 600)
// gives "font-size: 18px; color: #212121; font-weight: 600;", while sectionTitle appends its own
// weight.
QString text(int px, const QColor &color, int weight = 0) {
    QString s = QStringLiteral("font-size: %1px; color: %2;").arg(px).arg(KestTheme::css(color));
    if (weight > 0) s += QStringLiteral(" font-weight: %1;").arg(weight);
    return s;
}

// The selector is used as it stands. For a list with commas, a state such as :focus must already
// be on each part before it gets here.
QString rule(const QString &selector, const QString &body) { return selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n"); }

} // namespace

// Order matters in this text: among matching rules of equal specificity the later one wins. That
// is why :pressed is written after :hover, since a button held down under the mouse matches both.
QString KestTheme::styleSheet() {
    const auto c = [](const QColor &color) { return css(color); };
    QString s;
    // Pop-up menus (row actions, the search list's settings) in the same light style as the dialogs.
    s += rule(QStringLiteral("QMenu"), QStringLiteral("background: %1; border: 1px solid %2; padding: 4px 0;").arg(c(cardColor()), c(disabledFill())));
    s += rule(QStringLiteral("QMenu::item"), QStringLiteral("padding: 8px 32px 8px 20px; color: %1;").arg(c(primaryText())));
    s += rule(QStringLiteral("QMenu::item:selected"), QStringLiteral("background: %1;").arg(c(hover())));
    // The property makes this selector more specific than the plain QMenu::item one, so its
    // padding replaces the one above while the text colour still comes from there.
    s += rule(role("QMenu", "tallMenu") + QStringLiteral("::item"), QStringLiteral("min-height: 48px; padding: 0 24px;"));

    // Frames.
    s += rule(QStringLiteral("KestCard"), QStringLiteral("background: %1; border-radius: 6px; border: 1px solid %2;").arg(c(cardColor()), c(cardBorder())));
    // Class selectors compare with the name in the meta-object, so a class lacking Q_OBJECT would
    // not match under its own name.
    s += rule(QStringLiteral("KestAppBar, KestBottomBar"), QStringLiteral("background: %1; border: none;").arg(c(accent())));
    s += rule(QStringLiteral("KestDialog"), QStringLiteral("background: %1; border: 1px solid %2;").arg(c(cardColor()), c(disabledFill())));
    s += rule(QStringLiteral("QScrollArea#KestContentContainer, #contentBody"), QStringLiteral("background: transparent;"));
    // A list inside a dialog, white like the box around it.
    s += rule(role("QWidget", "surface"), QStringLiteral("background: %1;").arg(c(cardColor())));
    s += rule(QStringLiteral("QWidget#loadingBox"), QStringLiteral("background: %1; border-radius: 8px;").arg(c(cardColor())));
    // A table painted on its card: no frame, no grid, a ruled header in small text.
    s += rule(role("QTableView", "flatTable") + QStringLiteral(", ") + role("QTableView", "flatTable") + QStringLiteral(" QHeaderView"),
              QStringLiteral("background: transparent; border: none;"));
    // Header sections are a sub-control with their own background and border, so clearing the
    // header view alone would leave them painted.
    s += rule(role("QTableView", "flatTable") + QStringLiteral(" QHeaderView::section"),
              QStringLiteral("background: transparent; border: none; border-bottom: 1px solid %1; color: %2; font-size: 12px;"
                             " padding: 2px;")
                  .arg(c(divider()), c(primaryText())));
    s += rule(role("QFrame", "rule"), QStringLiteral("background: %1;").arg(c(border())));
    s += rule(role("QPlainTextEdit", "outlined"), QStringLiteral("border: 1px solid %1; border-radius: 4px; background: %2;").arg(c(strongBorder()), c(cardColor())));

    // Texts.
    const QList<std::pair<const char *, QString>> texts{
        {"body", text(15, primaryText())},
        {"bodySmall", text(14, primaryText())},
        {"faultText", text(14, danger(), 600)},
        {"subtitle", text(13, secondaryText())},
        {"hint", text(15, secondaryText())},
        {"mutedHint", text(14, mutedText())},
        {"fieldLabel", text(12, labelText())},
        {"caption", text(12, secondaryText())},
        {"value", text(16, primaryText())},
        {"sectionTitle", text(14, secondaryText()) + QStringLiteral(" font-weight: normal;")},
        {"dialogTitle", text(18, primaryText(), 600)},
        {"appBarTitle", text(19, accentText(), 500)},
        {"sliderValue", text(14, valueText())},
        {"sliderBubble", QStringLiteral("background: %1; color: %2; border-radius: 4px; padding: 3px 8px; font-size: 12px;")
                             .arg(c(accent()), c(accentText()))},
    };
    // Each pair becomes one QLabel rule; caption gives QLabel[kestRole="caption"] { font-size:
    // 12px; color: #757575; }. A role name missing from the list raises no error, the label just
    // keeps the default look.
    for (const auto &[name, body] : texts) s += rule(role("QLabel", name), body);

    // Push buttons.
    const QString primary = role("QPushButton", "primary");
    s += rule(primary, QStringLiteral("background: %1; color: %2; border: none; border-radius: 4px; padding: 7px 22px; min-width: 64px;"
                                      " font-weight: 600;").arg(c(accent()), c(accentText())));
    s += rule(primary + QStringLiteral(":hover"), QStringLiteral("background: %1;").arg(c(accentHover())));
    s += rule(primary + QStringLiteral(":pressed"), QStringLiteral("background: %1;").arg(c(accentPressed())));
    s += rule(primary + QStringLiteral(":focus"), QStringLiteral("outline: none;"));
    const QString plain = role("QPushButton", "plain");
    s += rule(plain, QStringLiteral("background: transparent; color: %1; border: 1px solid %2; border-radius: 4px; padding: 7px 18px;"
                                    " min-width: 64px;").arg(c(accent()), c(border())));
    s += rule(plain + QStringLiteral(":hover"), QStringLiteral("background: %1;").arg(c(hover())));
    s += rule(plain + QStringLiteral(":pressed"), QStringLiteral("background: %1;").arg(c(pressed())));
    const QString raised = role("QPushButton", "raised");
    s += rule(raised, QStringLiteral("background: %1; color: %2; border: none; border-radius: 4px; font-size: 14px; font-weight: 600;"
                                     " padding: 7px 12px;").arg(c(accent()), c(accentText())));
    // The button of KestButton: its height is fixed, the padding only keeps the text off the sides.
    s += rule(QStringLiteral("QPushButton#KestButtonButton"), QStringLiteral("padding: 0 12px;"));
    s += rule(raised + QStringLiteral("[kestTone=\"danger\"]"), QStringLiteral("background: %1; color: %2;").arg(c(danger()), c(accentText())));
    s += rule(raised + QStringLiteral(":hover"), QStringLiteral("background: %1;").arg(c(accentHover())));
    s += rule(raised + QStringLiteral(":pressed"), QStringLiteral("background: %1;").arg(c(accentPressed())));
    // Has the same specificity as the danger, hover and pressed rules and stands after them, so a
    // disabled button turns grey whatever its tone.
    s += rule(raised + QStringLiteral(":disabled"), QStringLiteral("background: %1; color: %2;").arg(c(disabledFill()), c(background())));
    const QString menuItem = role("QPushButton", "menuItem");
    s += rule(menuItem, QStringLiteral("text-align: left; font-size: 16px; color: %1; background: transparent; border: none;"
                                       " border-radius: 4px; padding: 9px 16px; min-width: 220px;").arg(c(primaryText())));
    s += rule(menuItem + QStringLiteral(":hover"), QStringLiteral("background: %1;").arg(c(hover())));
    s += rule(menuItem + QStringLiteral(":pressed"), QStringLiteral("background: %1;").arg(c(pressed())));
    // Changes the text colour only. The hover and pressed rules of menuItem set just the
    // background, so a muted entry stays muted under the mouse.
    s += rule(menuItem + QStringLiteral("[kestTone=\"muted\"]"), QStringLiteral("color: %1;").arg(c(mutedText())));
    // Two joined buttons that read as one two-way switch.
    const QString left = role("QPushButton", "segmentLeft"), right = role("QPushButton", "segmentRight");
    // This half has no right border: the right button's own left border draws the seam, and the
    // pair shows one line there instead of two. Each half rounds only its outer corners.
    s += rule(left, QStringLiteral("background: %2; color: %3; border: 1px solid %1; border-right: none; border-top-left-radius: 4px;"
                                   " border-bottom-left-radius: 4px; padding: 4px 12px; font-size: 13px;")
                        .arg(c(accent()), c(cardColor()), c(primaryText())));
    s += rule(left + QStringLiteral(":hover"), QStringLiteral("background: %1;").arg(c(hover())));
    s += rule(left + QStringLiteral(":pressed"), QStringLiteral("background: %1;").arg(c(pressed())));
    // The fill belongs to the role, not to a checked state: the right half is drawn in the accent
    // and the left in the card colour whichever was clicked last.
    s += rule(right, QStringLiteral("background: %1; color: %2; border: 1px solid %1; border-top-right-radius: 4px;"
                                    " border-bottom-right-radius: 4px; padding: 4px 12px; font-size: 13px;")
                         .arg(c(accent()), c(accentText())));
    s += rule(right + QStringLiteral(":hover"), QStringLiteral("background: %1;").arg(c(accentHover())));
    s += rule(right + QStringLiteral(":pressed"), QStringLiteral("background: %1;").arg(c(accentPressed())));

    // Tool buttons on the accent colour: the app bar's round ones and the bottom bar's.
    for (const auto &[name, radius] : {std::pair<const char *, int>{"barButton", 20}, {"bottomBarButton", 6}}) {
        // A radius of 20 turns a 40 px square button into a circle; 6 only softens the corners.
        const QString bar = role("QToolButton", name);
        s += rule(bar, QStringLiteral("color: %1; border: none; border-radius: %2px; background: transparent;").arg(c(accentText())).arg(radius));
        // White at low alpha lightens whatever accent lies beneath, so these states follow a new
        // bar colour. The alphas 30, 54 and 102 become 0.12, 0.21 and 0.40.
        s += rule(bar + QStringLiteral(":hover"), QStringLiteral("background: %1;").arg(c(onAccent(30))));
        s += rule(bar + QStringLiteral(":pressed"), QStringLiteral("background: %1;").arg(c(onAccent(54))));
        s += rule(bar + QStringLiteral(":disabled"), QStringLiteral("color: %1;").arg(c(onAccent(102))));
    }
    // Adds to the bottomBarButton rule made in the loop. It sets other properties, so nothing from
    // there is lost.
    s += rule(role("QToolButton", "bottomBarButton"), QStringLiteral("font-size: 12px; padding-top: 3px;"));
    const QString round = role("QToolButton", "accentRound");
    s += rule(round, QStringLiteral("background: %1; border: none; border-radius: 22px;").arg(c(accent())));
    s += rule(round + QStringLiteral(":hover"), QStringLiteral("background: %1;").arg(c(accentHover())));
    s += rule(round + QStringLiteral(":pressed"), QStringLiteral("background: %1;").arg(c(accentPressed())));
    // A row's slide-out action: it fills itself with its own colour.
    s += rule(role("QToolButton", "slideAction"), QStringLiteral("background: transparent; color: %1; border: none; font-size: 13px;").arg(c(accentText())));

    // Text fields.
    const QString underlined = role("QLineEdit", "underlined");
    s += rule(underlined, QStringLiteral("border: none; border-bottom: 1px solid %1; background: transparent; padding: 5px 2px;"
                                         " font-size: 15px;").arg(c(border())));
    // The line grows from 1 to 2 px and the bottom padding shrinks from 5 to 4, so both states
    // take 6 px below the text and it does not move on focus.
    s += rule(underlined + QStringLiteral(":focus"), QStringLiteral("border-bottom: 2px solid %1; padding-bottom: 4px;").arg(c(accent())));
    const QString boxed = role("QLineEdit", "boxed") + QStringLiteral(", ") + role("QLineEdit", "byte");
    // The state has to be written on both parts. Appending :focus to the finished list would bind
    // it to the byte part alone, and boxed fields would wear the focus border all the time.
    const QString boxedFocus = role("QLineEdit", "boxed") + QStringLiteral(":focus, ") + role("QLineEdit", "byte") + QStringLiteral(":focus");
    const QString boxedDisabled =
        role("QLineEdit", "boxed") + QStringLiteral(":disabled, ") + role("QLineEdit", "byte") + QStringLiteral(":disabled");
    s += rule(boxed, QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 6px 8px; background: %2; font-size: 15px;")
                         .arg(c(strongBorder()), c(cardColor())));
    // Border and padding again add up to the same size: 1 + 6 and 2 + 5 px above and below, 1 + 8
    // and 2 + 7 px at the sides. A change to one rule needs the matching change in the other.
    s += rule(boxedFocus, QStringLiteral("border: 2px solid %1; padding: 5px 7px;").arg(c(accent())));
    s += rule(boxedDisabled, QStringLiteral("border-color: %1; color: %2; background: %3;").arg(c(divider()), c(disabledText()), c(background())));
    // Only adds the font; frame, padding and size come from the shared rule for boxed and byte.
    s += rule(role("QLineEdit", "byte"), QStringLiteral("font-family: monospace;"));

    // Check boxes and radio buttons with a text.
    s += rule(role("QCheckBox", "option"), QStringLiteral("font-size: 14px; spacing: 10px;"));
    s += rule(role("QCheckBox", "dialogOption"), QStringLiteral("font-size: 15px; spacing: 12px; padding: 4px 0;"));
    s += rule(role("QRadioButton", "choice"), QStringLiteral("font-size: 15px; padding: 6px 4px; spacing: 12px;"));
    s += rule(role("QRadioButton", "roomyChoice"), QStringLiteral("font-size: 15px; padding: 8px 4px; spacing: 12px;"));
    return s;
}

void KestTheme::apply(QApplication &app) {
    // The application takes ownership of the style. It is set first because the palette below
    // starts from this style's standard one.
    app.setStyle(new KestStyle);

    // Roles not set below keep the value from Fusion's palette.
    QPalette p = app.style()->standardPalette();
    p.setColor(QPalette::Window, background());
    p.setColor(QPalette::WindowText, primaryText());
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF7, 0xF7, 0xF7));
    p.setColor(QPalette::Text, primaryText());
    p.setColor(QPalette::Button, QColor(0xFA, 0xFA, 0xFA));
    p.setColor(QPalette::ButtonText, primaryText());
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, accentText());
    p.setColor(QPalette::ToolTipBase, QColor(0x61, 0x61, 0x61));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, secondaryText());
    // setColor() without a group writes the active, inactive and disabled groups alike, so the
    // disabled colours must come after the general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xA0, 0xA0, 0xA0));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xA0, 0xA0, 0xA0));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xA0, 0xA0, 0xA0));
    app.setPalette(p);

    // One sans-serif family list so Latin and CJK texts share a look; the first one the system has
    // is used. The list holds only the installed ones: for a missing first family Qt asks the font
    // configuration for a substitute (that one, not the next in the list, would be used) at every
    // size the program draws.
    const QStringList preferred{QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                                QStringLiteral("Microsoft JhengHei UI"), QStringLiteral("Noto Sans CJK TC"),
                                QStringLiteral("Noto Sans CJK SC")};
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    // Keeps the order of preference: with only DejaVu Sans and Noto Sans installed, the result is
    // Noto Sans, then DejaVu Sans.
    for (const QString &family : preferred)
        if (installed.contains(family, Qt::CaseInsensitive)) families << family;
    QFont f = app.font();
    // When none is installed the full list is passed on, leaving the substitute to Qt instead of
    // setting a font without a family.
    f.setFamilies(families.isEmpty() ? preferred : families);
    // Applies where no rule in the sheet gives a font size. The sheet's sizes are in pixels, this
    // one is in points and scales with the screen's logical DPI.
    f.setPointSizeF(10);
    app.setFont(f);

    // Qt wraps the current style in its own style-sheet style here, so app.style() no longer
    // returns the KestStyle object itself.
    app.setStyleSheet(styleSheet());
}

// The proxy owns the Fusion style made here. Fusion takes its colours from the palette, which is
// how the palette from apply() reaches controls without a rule in the sheet.
KestStyle::KestStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// These sizes feed layout as well as painting: an 18 px indicator arrives in drawPrimitive() as an
// 18 px rectangle, and the insets there are chosen against that size.
int KestStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const {
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 18;
    case PM_SliderThickness:
        return 22;
    case PM_SliderLength:
        return 18;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

// The slider hint is answered with a set of mouse buttons, not with yes or no. Other hints go to
// Fusion.
int KestStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                         QStyleHintReturn *returnData) const {
    // A click on the groove jumps there, as on touch-first tools the installers know.
    if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void KestStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const {
    const bool enabled = option->state & State_Enabled;
    const QColor on = enabled ? KestTheme::accent() : QColor(0xBD, 0xBD, 0xBD);
    const QColor off = enabled ? QColor(0x75, 0x75, 0x75) : QColor(0xC4, 0xC4, 0xC4);
    if (element == PE_IndicatorCheckBox) {
        // The caller goes on using this painter for other parts of the control, so pen, brush and
        // antialiasing are restored before the early return.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Leaves a margin inside the rectangle: an 18 px box becomes a 15 px square from 1.5 to
        // 16.5.
        const QRectF r = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        const bool checked = option->state & State_On;
        const bool partial = option->state & State_NoChange;
        if (checked || partial) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(on);
            painter->drawRoundedRect(r, 2.5, 2.5);
            QPen pen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(pen);
            // Partial is tested before checked, so an option with both flags shows the dash. In
            // the 15 px square the dash is 7 px long, plus its round caps.
            if (partial) {
                painter->drawLine(QPointF(r.left() + 4, r.center().y()), QPointF(r.right() - 4, r.center().y()));
            } else {
                QPainterPath tick;
                // The tick is given in fractions of the box so that it scales with the indicator.
                // In a 15 px square it runs from (3.3, 7.8) down to (6.3, 10.8) and up to (11.7,
                // 4.5).
                tick.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
                tick.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72);
                tick.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
                // drawPath() fills an open path as if it were closed, so the brush is cleared to
                // leave only the stroke.
                painter->setBrush(Qt::NoBrush);
                painter->drawPath(tick);
            }
        } else {
            painter->setPen(QPen(off, 2.0));
            painter->setBrush(enabled ? QColor(Qt::white) : QColor(0xF5, 0xF5, 0xF5));
            // The pen is centred on the outline, so 1 px of its 2 lies outside. The further 0.5
            // puts the outline at 2 to 16, and the stroke ends at 1 and 17, within the 18 px box.
            painter->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
        }
        painter->restore();
        return;
    }
    if (element == PE_IndicatorRadioButton) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        const bool checked = option->state & State_On;
        painter->setPen(QPen(checked ? on : off, 2.0));
        painter->setBrush(Qt::white);
        painter->drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        if (checked) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(on);
            // The dot is a share of the ring: in a 15 px square the inset is about 4 px, which
            // leaves a dot of about 7 px.
            const qreal inset = r.width() * 0.27;
            painter->drawEllipse(r.adjusted(inset, inset, -inset, -inset));
        }
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KestStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                   const QWidget *widget) const {
    if (control != CC_Slider) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    // The cast gives null for an option of another type. The drawing below assumes a horizontal
    // track, so a vertical slider goes to Fusion whole.
    if (!slider || slider->orientation != Qt::Horizontal) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // A flat track filled up to a round handle, in the accent colour.
    const bool enabled = option->state & State_Enabled;
    const QColor on = enabled ? KestTheme::accent() : QColor(0xBD, 0xBD, 0xBD);
    // KestSlider::placeBubble() asks the style for the same handle rectangle, so the bubble stays
    // centred over the painted handle.
    const QRect groove = subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
    const QRect handle = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // QRect::center() rounds down to a whole pixel, and the 0.5 moves to the middle of that pixel:
    // a groove 7 px high starting at 12 has its center() at 15 and its true middle at 15.5.
    const qreal cy = groove.center().y() + 0.5;
    const QRectF track(groove.left() + 2, cy - 2, groove.width() - 4, 4);
    painter->setPen(Qt::NoPen);
    QColor rest = on;
    // The unfilled part is the same colour made translucent. The disabled grey is lighter to begin
    // with, so it gets the higher alpha to remain visible.
    rest.setAlpha(enabled ? 60 : 90);
    painter->setBrush(rest);
    painter->drawRoundedRect(track, 2, 2);
    const qreal hx = handle.center().x() + 0.5;
    painter->setBrush(on);
    // Painted over the full track from its left end to the handle's centre; the handle drawn later
    // covers the rounded right end.
    painter->drawRoundedRect(QRectF(track.left(), track.top(), hx - track.left(), track.height()), 2, 2);
    const qreal radius = 8;
    // While the handle is held, a halo of radius 14 goes beneath it. That is 28 px across, more
    // than the 22 px slider thickness, and fits because KestSlider asks for a height of at least
    // 32.
    if (slider->state & State_Sunken) {
        QColor halo = on;
        halo.setAlpha(40);
        painter->setBrush(halo);
        painter->drawEllipse(QPointF(hx, cy), radius + 6, radius + 6);
    }
    painter->setBrush(on);
    // A disabled handle shrinks from radius 8 to 6, so the state shows in its size as well as its
    // colour.
    painter->drawEllipse(QPointF(hx, cy), enabled ? radius : radius - 2, enabled ? radius : radius - 2);
    painter->restore();
}
