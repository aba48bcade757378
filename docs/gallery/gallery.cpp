// Shows every common control on one screen, in one language, and saves screenshots:
//   zel2dali-gallery --locale cht --out docs/screenshots/controls-cht.png [--scene page|dialog|loading]
// Without --out it stays open for a look. Needs an X display (Xvfb for the screenshots).
#include "api/app_utils.h"
#include "api/dali_dropdown_items.h"
#include "kest/dali_percent_levels.h"
#include "global.h"
#include "kest/kest.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest/kest_i18n.h"
#include "kest_widgets/kest_app_bar.h"
#include "kest_widgets/kest_bottom_bar.h"
#include "kest_widgets/kest_bottom_bar_button.h"
#include "kest_widgets/kest_button.h"
#include "kest_widgets/kest_byte_text_field.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_content_container.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "kest_widgets/kest_icon_button.h"
#include "kest_widgets/kest_labeled_radio.h"
#include "kest_widgets/kest_list_tile.h"
#include "kest_widgets/kest_round_icon_button.h"
#include "kest_widgets/kest_size_box.h"
#include "kest_widgets/kest_slider_card.h"
#include "kest_widgets/kest_slider_row.h"
#include "kest_widgets/kest_text.h"
#include "kest_widgets/kest_text_field.h"
#include "kest_widgets/kest_theme.h"
#include "kest_widgets/kest_title_label.h"
#include "screens/main_screen.h"
#include "widgets/dali_addr_dropdown.h"
#include "widgets/dali_port_dropdown.h"
#include "widgets/dali_slider_card.h"
#include "widgets/kest_button_list_row.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

using global::t;


// The card texts the screens show: percent on the DALI dimming curve, then the raw level.
static QString levelLabel(int level) {
    // The level indexes daliPercentLevels directly and isn't checked here, so callers must pass a
    // raw level the table covers. arg() binds to the literal alone, before the +, so only its %1
    // is replaced: level 180 gives the table's percentage followed by "% (180)".
    return AppUtils::numberText(daliPercentLevels[level]) + QStringLiteral("% (%1)").arg(level);
}

namespace {

// Adding a widget to the layout makes it a child of w, so each widget passed in lives and dies
// with the row. The row itself has no parent yet and must be put into a layout or card by the
// caller. The trailing stretch soaks up spare width and keeps the widgets packed to the left.
QWidget *row(std::initializer_list<QWidget *> widgets, int spacing = 16) {
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget *c : widgets) l->addWidget(c);
    l->addStretch(1);
    return w;
}

// Vertical counterpart of row() with the same ownership, but without a trailing stretch: spare
// height is shared out among the widgets instead of collecting below them.
QWidget *column(std::initializer_list<QWidget *> widgets, int spacing = 8) {
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget *c : widgets) l->addWidget(c);
    return w;
}

// Builds the whole tree without a parent; setCentralWidget() in main takes it over. The texts go
// through t() once, while the widgets are being made, so the locale has to be loaded before this
// is called. A later change of locale wouldn't pass through here again.
QWidget *buildPage() {
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *bar = new KestAppBar(t(QStringLiteral("DALI_Device_Setting")));
    bar->addAction(QStringLiteral("language"), t(QStringLiteral("Language")), nullptr);
    bar->addAction(QStringLiteral("settings"), t(QStringLiteral("Config")), nullptr);
    col->addWidget(bar);

    auto *body = new KestContentContainer(12);
    // Stretch 1 against the bars' 0 hands the body the height that the app bar and the bottom bar
    // leave over.
    col->addWidget(body, 1);

    // Drop-downs, the labelled radios and the byte fields.
    auto *fields = new QWidget;
    auto *grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    grid->addWidget(new DaliPortDropdown(0, nullptr), 0, 0);
    grid->addWidget(new DaliAddrDropdown(5, nullptr), 0, 1);
    grid->addWidget(new KestDropdownButtonFormField<int>(DaliDropdownItems::fadeTimeItems(), 4,
                                                         t(QStringLiteral("Fade_Time")), nullptr),
                    1, 0);
    grid->addWidget(new KestDropdownButtonFormField<int>(DaliDropdownItems::daliPercentLevelItems(), 254,
                                                         t(QStringLiteral("Max_Level")), nullptr),
                    1, 1);
    auto *byte1 = new KestByteTextField(t(QStringLiteral("Short_Address")), true);
    byte1->controller()->setText(QStringLiteral("FE"));
    // The translated text may carry whitespace at its ends for use inside a longer phrase;
    // trimmed() removes it so that it can stand alone as a label.
    auto *byte2 = new KestByteTextField(t(QStringLiteral("_Command")).trimmed(), true);
    byte2->controller()->setText(QStringLiteral("A3"));
    auto *byte3 = new KestByteTextField(QStringLiteral("3"), false);
    grid->addWidget(row({new KestLabeledRadio(2, 3, QStringLiteral("2 Byte"), nullptr),
                         new KestLabeledRadio(3, 3, QStringLiteral("3 Byte"), nullptr)},
                        4),
                    2, 0);
    grid->addWidget(row({byte1, byte2, byte3}, 8), 2, 1);
    // Equal stretch keeps the two columns growing at the same rate, whatever their contents.
    for (int c = 0; c < 2; ++c) grid->setColumnStretch(c, 1);
    // Row 3 holds no widget. Its stretch takes the spare height when the card beside this one is
    // taller, so rows 0 to 2 stay together at the top.
    grid->setRowStretch(3, 1);

    // List rows and the small buttons.
    auto *list = new QWidget;
    auto *listCol = new QVBoxLayout(list);
    listCol->setContentsMargins(0, 0, 0, 0);
    listCol->setSpacing(0);
    // The number is joined straight to the translated text, so a space between them has to come
    // from the translation. Rows without a subtitle or arrow simply leave those fields at their
    // defaults.
    listCol->addWidget(new KestListTile({.title = t(QStringLiteral("Device_List")),
                                         .subtitle = QStringLiteral("12") + t(QStringLiteral("_control_gears")),
                                         .showArrow = true, .isFirst = true}));
    listCol->addWidget(new KestListTile({.title = t(QStringLiteral("DMX-to-DALI_Patch")), .showArrow = true}));
    listCol->addWidget(new KestListTile({.title = t(QStringLiteral("Firmware_Version")),
                                         .subtitle = QStringLiteral("V2.3.1")}));
    auto *tools = row({new KestIconButton({.icon = QStringLiteral("save")}),
                       new KestIconButton({.icon = QStringLiteral("delete"), .color = KestTheme::danger()}),
                       new KestIconButton({.icon = QStringLiteral("thermostat"), .opacity = 0.9}),
                       new KestRoundIconButton(QStringLiteral("add"), nullptr)},
                      8);
    auto *onOff = new KestButtonListRow(t(QStringLiteral("OFF")), t(QStringLiteral("ON")), nullptr, nullptr);
    auto *top = new QWidget;
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(12);
    // The stretch factors 3 and 2 split the width: of 1000 spare pixels the fields card would get
    // 600 and the side card 400, as far as their minimum sizes allow.
    topRow->addWidget(new KestCard(fields), 3);
    auto *side = new KestCard(column({list, new KestSizeBox(6), tools, onOff}, 6), 4, 12);
    topRow->addWidget(side, 2);
    body->addWidget(new KestTitleLabel(t(QStringLiteral("DALI_Command"))));
    body->addWidget(top);

    // Sliders.
    body->addWidget(new KestTitleLabel(t(QStringLiteral("DALI_Scene"))));
    // The label is a finished string, not derived from the value, so both must be given the same
    // level. This card and the next differ in the enabled flag, which puts both states in the
    // picture.
    body->addWidget(new DaliSliderCard({.value = 180, .divisions = 254, .enabled = true,
                                        .title = t(QStringLiteral("Scene")).trimmed() + QStringLiteral(" 1"),
                                        .label = levelLabel(180), .showIcon = true}));
    body->addWidget(new DaliSliderCard({.value = 60, .divisions = 254, .enabled = false,
                                        .title = t(QStringLiteral("Scene")).trimmed() + QStringLiteral(" 2"),
                                        .label = levelLabel(60), .showIcon = true}));
    // Designated initializers must follow the order in which the struct declares its fields, and
    // that order differs between the card types: title comes before value here, after it above.
    // 4000 lies (4000 - 2700) / (6500 - 2700), about 34 percent, along the range.
    body->addWidget(new KestSliderCard({.title = t(QStringLiteral("CCT")), .value = 4000, .min = 2700, .max = 6500,
                                        .label = QStringLiteral("4000K")}));

    // Text fields and a bare slider row.
    auto *ip = new KestTextField(t(QStringLiteral("IP")));
    ip->controller()->setText(QStringLiteral("192.168.1.120"));
    auto *mask = new KestTextField(t(QStringLiteral("Submask")));
    mask->controller()->setText(QStringLiteral("255.255.255.0"));
    // 254 divisions over 0 to 254 make each step exactly one raw level.
    auto *levelRow = new KestSliderRow({.value = 200, .min = 0, .max = 254, .divisions = 254,
                                        .label = levelLabel(200)});
    auto *bottomRow = new QWidget;
    auto *bl = new QHBoxLayout(bottomRow);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(12);
    bl->addWidget(new KestCard(row({ip, mask}, 16)), 1);
    bl->addWidget(new KestCard(column({new KestText(t(QStringLiteral("Actual_Level")), 12), levelRow}, 2)), 1);
    body->addWidget(bottomRow);
    body->addWidget(new KestButton({.text = t(QStringLiteral("Write"))}));

    auto *bottom = new KestBottomBar;
    bottom->addButton(new KestBottomBarButton(QStringLiteral("search"), t(QStringLiteral("Search")), nullptr));
    bottom->addButton(new KestBottomBarButton(QStringLiteral("refresh"), t(QStringLiteral("Refresh")), nullptr));
    bottom->addButton(new KestBottomBarButton(QStringLiteral("download"), t(QStringLiteral("Read")), nullptr));
    bottom->addButton(new KestBottomBarButton(QStringLiteral("upload"), t(QStringLiteral("Write")), nullptr));
    bottom->addButton(new KestBottomBarButton(QStringLiteral("language"), t(QStringLiteral("Language")), nullptr));
    col->addWidget(bottom);
    return page;
}

// The locale is taken by value because the coroutine outlives the call: main passes a temporary,
// which is gone by the time setLocale() runs. The tables are set up first, and the locale is
// chosen only once that has finished.
QCoro::Task<> loadTables(QString locale) {
    co_await MainScreen::initI18n();
    co_await global::i18n().setLocale(locale);
}

// Opens the dialog the scene asks for, lets it appear, then takes the picture. "page" and unknown
// names open nothing, so the plain page is shown. The strings are copies, since the function is
// suspended after its caller has returned.
QCoro::Task<> showScene(QMainWindow *window, QString scene, QString out) {
    if (scene == QStringLiteral("loading")) {
        // Not awaited, here and for the confirmation below: the function has to go on to the
        // picture while the dialog is still up.
        auto task = KestDlgUtils::showLoading(0, t(QStringLiteral("Writing")), 62);
    } else if (scene == QStringLiteral("dialog")) {
        auto task = KestDlgUtils::confirm(window, t(QStringLiteral("Are_you_sure_you_want_to_continue?")));
    }
    // Awaiting gives control back to the event loop, which needs the time to lay out and paint the
    // window and the dialog before the grab.
    co_await Kest::sleep(700);
    if (!out.isEmpty()) {
        // The whole screen, so that a dialog above the window is in the picture too.
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, window->width(), window->height());
        // No format is given, so Qt takes it from the suffix of the file name.
        shot.save(out);
        // Ends app.exec() in main. Without an output file this isn't reached and the window stays
        // open.
        QApplication::quit();
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // Never touches the user's own preferences.
    QStandardPaths::setTestModeEnabled(true);
    // Qt builds application-specific paths from this name, so it is set before the tables are
    // loaded.
    QApplication::setApplicationName(QStringLiteral("zel2dali-gallery"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("locale"), QStringLiteral("en, cht or chs"), QStringLiteral("code"), QStringLiteral("en")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("PNG file to save, then quit"), QStringLiteral("file")});
    parser.addOption({QStringLiteral("scene"), QStringLiteral("page, dialog or loading"), QStringLiteral("name"),
                      QStringLiteral("page")});
    // Prints a message and exits the program by itself on --help or an unknown option; the code
    // below runs only with options that parsed.
    parser.process(app);

    KestTheme::apply(app);
    // Runs up to its first suspension here; whatever is left resumes from the event loop. The task
    // is held in a variable that lasts until main returns.
    auto tables = loadTables(parser.value(QStringLiteral("locale")));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ZEL-2-DALI"));
    // showScene() grabs a window-sized area from the screen's origin, so the window must sit
    // exactly there. The screen needs room for 1024 x 900, or part of the window is missing from
    // the picture.
    window.move(0, 0);
    window.resize(1024, 900);
    // The page is built from the event loop, not here, because its texts are read as it is built
    // and the tables are loaded by a coroutine. Capturing by reference works because parser and
    // window are locals of main, which stays in app.exec() meanwhile.
    QTimer::singleShot(50, &window, [&] {
        window.setCentralWidget(buildPage());
        window.show();
        // Has to be set after the page exists and before showScene(), which opens its dialogs
        // through the same class; showLoading() is given no window of its own.
        KestDlgUtils::appContext = window.centralWidget();
        auto task = showScene(&window, parser.value(QStringLiteral("scene")), parser.value(QStringLiteral("out")));
    });
    return app.exec();
}
