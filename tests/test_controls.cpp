// The common controls: what they show for their parameters and what user input they report.
#include "api/dali_dropdown_items.h"
#include "kest_widgets/kest_bottom_bar_button.h"
#include "kest_widgets/kest_button.h"
#include "kest_widgets/kest_byte_text_field.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_content_container.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "kest_widgets/kest_icon_button.h"
#include "kest_widgets/kest_labeled_radio.h"
#include "kest_widgets/kest_icons.h"
#include "kest_widgets/kest_list_tile.h"
#include "kest_widgets/kest_shadow.h"
#include "kest_widgets/kest_slidable.h"
#include "kest_widgets/kest_slider.h"
#include "kest_widgets/kest_slider_card.h"
#include "kest_widgets/kest_slider_row.h"
#include "kest_widgets/kest_theme.h"
#include "kest_widgets/kest_title_label.h"
#include "support/test_support.h"
#include "widgets/dali_addr_dropdown.h"
#include "widgets/dali_port_dropdown.h"
#include "widgets/dali_slider_card.h"
#include "widgets/kest_button_list_row.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

namespace {
// The shape the dropdown template is given here: a value to report and a label to show. The tests
// pass lists of it with the value type int.
struct Item {
    int value;
    QString label;
};
// No value equals its index (20 sits at index 1), so a field that reported the index instead of
// the value would fail the tests.
const QList<Item> kItems = {{10, "ten"}, {20, "twenty"}, {30, "thirty"}};
} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. A test builds a control with its parameters, puts it in a fresh window through
// place(), drives it with simulated keys and clicks, and compares what it shows and what its
// callbacks stored in local variables. The recurring contract is that the owner's values are shown
// without being reported back, while user input is reported.
class TestControls : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Owned by the window, so it dangles after cleanup() until the next init() sets it again.
    QVBoxLayout *column = nullptr;

    // Adding to the layout makes the window the parent and so the owner of the control, which is
    // why tests create controls with new and don't delete them. The window has to be shown before
    // a check such as isVisible() means anything, since that is false under a hidden ancestor.
    // Returning the same pointer lets a test create and place in one expression.
    template <typename W>
    W *place(W *w) {
        column->addWidget(w);
        window->show();
        return w;
    }

private Q_SLOTS:
    // The application's own style: a click on a slider's groove grabs the handle there.
    void initTestCase() { KestTheme::apply(*qApp); }

    // Runs before every test function and again before each data row, so no control or focus
    // carries over from one row to the next.
    void init() {
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        // Constructing the layout with the window installs it there and hands over ownership.
        column = new QVBoxLayout(window.get());
    }
    // Deletes the window together with the layout and the controls in it. The test function has
    // already returned by now, so the locals its callbacks captured by reference are gone: no
    // control may call back while it is being destroyed.
    void cleanup() { window.reset(); }

    // 99 is in none of the entries, so value and shown text part ways: the text falls back to
    // "ten" while the value stays 99.
    void dropdownShowsValueOrFirstEntry_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("present") << 20 << "twenty";
        QTest::newRow("last") << 30 << "thirty";
        QTest::newRow("missing shows the first") << 99 << "ten";
    }
    void dropdownShowsValueOrFirstEntry() {
        QFETCH(int, value);
        QFETCH(QString, shown);
        QList<int> reported;
        auto *dd = place(new KestDropdownButtonFormField<int>(kItems, value, QStringLiteral("Level"),
                                                              [&reported](int v) { reported << v; }));
        QCOMPARE(dd->currentText(), shown);
        QCOMPARE(dd->label(), QStringLiteral("Level"));
        QCOMPARE(dd->itemTexts(), (QStringList{"ten", "twenty", "thirty"}));
        // The owner's value is kept, and nothing is reported until the user picks.
        QCOMPARE(dd->value(), value);
        QVERIFY(reported.isEmpty());
        // A value set by the owner moves the selection but must stay silent. If it were reported,
        // an owner that answers a report by setting the value would be called again for its own
        // change.
        dd->setValue(30);
        QCOMPARE(dd->currentText(), QStringLiteral("thirty"));
        QVERIFY(reported.isEmpty());
    }

    void dropdownReportsTheUsersPick() {
        QList<int> reported;
        // Starts from a value that is not in the list, so the box stands on the first entry and
        // one Down has to land on the second.
        auto *dd = place(new KestDropdownButtonFormField<int>(kItems, 99, QStringLiteral("Level"),
                                                              [&reported](int v) { reported << v; }));
        dd->comboBox()->setFocus();
        QTest::keyClick(dd->comboBox(), Qt::Key_Down);
        QCOMPARE(reported, QList<int>{20});
        // Nothing called setValue() in between, so this step reaches 30 only because the box
        // itself stayed on "twenty" after the first pick.
        QTest::keyClick(dd->comboBox(), Qt::Key_Down);
        QCOMPARE(reported, (QList<int>{20, 30}));
    }

    void portAndAddressDropdowns() {
        QList<int> ports, addrs;
        // Port values count from 0 while the labels count from 1: value 1 shows "2nd", and one
        // step up reports 0.
        auto *port = place(new DaliPortDropdown(1, [&ports](int v) { ports << v; }));
        QCOMPARE(port->label(), QStringLiteral("DALI_Port"));
        QCOMPARE(port->itemTexts(), (QStringList{"1st", "2nd"}));
        QCOMPARE(port->currentText(), QStringLiteral("2nd"));
        QTest::keyClick(port->comboBox(), Qt::Key_Up);
        QCOMPARE(ports, QList<int>{0});

        // Short addresses run from 0 to 63, which makes 64 entries. Starting at the last one, a
        // step up reports 62.
        auto *addr = place(new DaliAddrDropdown(63, [&addrs](int v) { addrs << v; }));
        QCOMPARE(addr->label(), QStringLiteral("Short_Address"));
        QCOMPARE(addr->itemTexts().size(), 64);
        QCOMPARE(addr->itemTexts().first(), QStringLiteral("0"));
        QCOMPARE(addr->currentText(), QStringLiteral("63"));
        QTest::keyClick(addr->comboBox(), Qt::Key_Up);
        QCOMPARE(addrs, QList<int>{62});
        // No such address: the first entry is shown.
        auto *none = place(new DaliAddrDropdown(255, nullptr, QStringLiteral("Target")));
        QCOMPARE(none->currentText(), QStringLiteral("0"));
        QCOMPARE(none->label(), QStringLiteral("Target"));
    }

    // The radio under test stands for the value 3, so a group value of 3 means selected and 2
    // means not selected. A click on the button reports in both cases; a click on the label
    // reports only when the radio is not selected yet.
    void labeledRadioRule_data() {
        QTest::addColumn<int>("groupValue");
        QTest::addColumn<bool>("onLabel");
        QTest::addColumn<int>("reports");
        QTest::newRow("button, not selected") << 2 << false << 1;
        QTest::newRow("button, selected") << 3 << false << 1;
        QTest::newRow("label, not selected") << 2 << true << 1;
        QTest::newRow("label, selected") << 3 << true << 0;
    }
    void labeledRadioRule() {
        QFETCH(int, groupValue);
        QFETCH(bool, onLabel);
        QFETCH(int, reports);
        QList<QVariant> reported;
        auto *radio = place(new KestLabeledRadio(3, groupValue, QStringLiteral("3-byte"),
                                                 [&reported](const QVariant &v) { reported << v; }));
        // Mouse clicks are aimed at positions inside widgets, so the window must be on screen and
        // laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(radio->radio()->isChecked(), groupValue == 3);
        if (onLabel)
            QTest::mouseClick(radio->labelWidget(), Qt::LeftButton);
        else
            QTest::mouseClick(radio->radio(), Qt::LeftButton);
        QCOMPARE(reported.size(), reports);
        // What is reported is the radio's own value, not the group value it was given.
        if (reports) QCOMPARE(reported.first(), QVariant(3));
        // The owner decides what is marked: nothing changes until it passes a new group value.
        QCOMPARE(radio->radio()->isChecked(), groupValue == 3);
        // This is the owner's answer to a report, and it is what finally marks the radio in the
        // rows that began with group value 2.
        radio->setGroupValue(3);
        QVERIFY(radio->radio()->isChecked());
    }

    // The card's range is 2700 to 6500. Values outside it are moved to the nearer end: 9000 shows
    // as 6500 and 100 as 2700.
    void sliderCardClampsAndReports_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("shown");
        QTest::newRow("inside") << 2700.0 << 2700.0;
        QTest::newRow("above max") << 9000.0 << 6500.0;
        QTest::newRow("below min") << 100.0 << 2700.0;
    }
    void sliderCardClampsAndReports() {
        QFETCH(double, value);
        QFETCH(double, shown);
        QList<double> reported;
        auto *card = place(new KestSliderCard({.title = QString(), .value = value, .min = 2700, .max = 6500,
                                               .label = QStringLiteral("4000K"),
                                               .onChanged = [&reported](double v) { reported << v; }}));
        QCOMPARE(card->slider()->realValue(), shown);
        // No divisions were passed, so this is the card's default, and the key step checked below
        // follows from it.
        QCOMPARE(card->slider()->divisions(), 100);
        QVERIFY(reported.isEmpty());
        // An empty title shows no title text.
        QVERIFY(!card->titleLabel()->isVisible());
        // The text is the owner's label as given. It reads 4000K in every row, wherever the slider
        // stands.
        QCOMPARE(card->valueLabel()->text(), QStringLiteral("4000K"));
        card->slider()->setFocus();
        // The key must point to where there is room: at the maximum a step right would change
        // nothing and report nothing.
        QTest::keyClick(card->slider(), shown >= 6500 ? Qt::Key_Left : Qt::Key_Right);
        QCOMPARE(reported.size(), 1);
        // One step is the range over the divisions, (6500 - 2700) / 100 = 38. From 6500 a step
        // left gives 6462, and from 2700 a step right gives 2738.
        QCOMPARE(reported.first(), shown >= 6500 ? 6462.0 : shown + 38.0);
    }

    void sliderCardTitleShownWhenGiven() {
        auto *card = place(new KestSliderCard({.title = QStringLiteral("Zone 1"), .value = 0, .min = 0, .max = 254}));
        // Counterpart of the empty title in the test above: the label is visible as soon as there
        // is text for it.
        QVERIFY(card->titleLabel()->isVisible());
        QCOMPARE(card->titleLabel()->text(), QStringLiteral("Zone 1"));
    }

    void sliderRowDivisionsAndLabel() {
        QList<double> reported;
        // 254 divisions over 0 to 254 make one key step exactly 1, so the reports can be compared
        // as whole numbers.
        auto *row = place(new KestSliderRow({.value = 127, .min = 0, .max = 254, .divisions = 254,
                                             .label = QStringLiteral("50.0%"),
                                             .onChanged = [&reported](double v) { reported << v; }}));
        QCOMPARE(row->slider()->realValue(), 127.0);
        QCOMPARE(row->valueLabel()->text(), QStringLiteral("50.0%"));
        row->slider()->setFocus();
        QTest::keyClick(row->slider(), Qt::Key_Right);
        // The second step starts from where the first one left the slider, although the owner has
        // passed no new value: 127 becomes 128, then 129.
        QTest::keyClick(row->slider(), Qt::Key_Right);
        QCOMPARE(reported, (QList<double>{128.0, 129.0}));
        // A new value from the owner is shown and not reported back.
        row->setParams({.value = 10, .min = 0, .max = 254, .divisions = 254, .label = QStringLiteral("x")});
        QCOMPARE(row->slider()->realValue(), 10.0);
        QCOMPARE(reported.size(), 2);
    }

    void valueBubbleWhileDragging() {
        auto *row = place(new KestSliderRow({.value = 100, .min = 0, .max = 254, .divisions = 254,
                                             .label = QStringLiteral("39.4%")}));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Looked up by object name on each call and not kept, because the bubble need not exist
        // before the first press.
        const auto bubble = [this] { return window->findChild<QLabel *>(QStringLiteral("sliderValueIndicator")); };
        // Before a drag, both a bubble that has not been created and one that is hidden are fine.
        QVERIFY(!bubble() || !bubble()->isVisible());
        const QPoint at = row->slider()->rect().center();
        // Press and release are sent separately, since a click would end the drag before the
        // bubble could be checked.
        QTest::mousePress(row->slider(), Qt::LeftButton, {}, at);
        QVERIFY(bubble() && bubble()->isVisible());
        // The bubble repeats the label passed by the owner. The press in the middle of the slider
        // does not change it, because nobody passes a new label here.
        QCOMPARE(bubble()->text(), QStringLiteral("39.4%"));
        // Above the handle, inside the window.
        QVERIFY(bubble()->geometry().bottom() < row->slider()->mapTo(window.get(), QPoint(0, at.y())).y());
        QTest::mouseRelease(row->slider(), Qt::LeftButton, {}, at);
        QVERIFY(!bubble()->isVisible());
    }

    // The label passed is "100%" in every row. That is why the slider at 0 still reads "100%": the
    // card does not work out the text from the value, it only puts a dash in its place when
    // disabled.
    void daliSliderCardRules_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("sliderAt");
        QTest::addColumn<QString>("text");
        QTest::newRow("over 254 is shown at 254") << 300.0 << true << 254.0 << "100%";
        QTest::newRow("disabled shows a dash") << 100.0 << false << 100.0 << "-";
        QTest::newRow("negative is shown at 0") << -5.0 << true << 0.0 << "100%";
    }
    void daliSliderCardRules() {
        QFETCH(double, value);
        QFETCH(bool, enabled);
        QFETCH(double, sliderAt);
        QFETCH(QString, text);
        QList<double> moved;
        QList<bool> toggled;
        auto *card = place(new DaliSliderCard({.value = value, .divisions = 254, .enabled = enabled,
                                               .onEnabledChanged = [&toggled](bool b) { toggled << b; },
                                               .title = QStringLiteral("Scene 1"), .label = QStringLiteral("100%"),
                                               .onChanged = [&moved](double v) { moved << v; }}));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // No minimum or maximum was passed, so the card itself keeps the slider within 0 to 254:
        // 300 shows as 254 and -5 as 0.
        QCOMPARE(card->slider()->realValue(), sliderAt);
        QCOMPARE(card->valueLabel()->text(), text);
        QCOMPARE(card->checkBox()->isChecked(), enabled);
        QCOMPARE(card->slider()->isEnabled(), enabled);
        // Only an enabled slider moves.
        card->slider()->setFocus();
        // As with the other sliders, the key is chosen so that there is room to move: left from
        // 254, right from 0.
        QTest::keyClick(card->slider(), sliderAt > 0 ? Qt::Key_Left : Qt::Key_Right);
        QTest::mouseClick(card->slider(), Qt::LeftButton, {}, card->slider()->rect().center());
        if (enabled) {
            // One report from the key and one from the click. A press and release at the same spot
            // must count as a single change.
            QCOMPARE(moved.size(), 2);
            // With 254 divisions a step is 1, so the first report is 253 when starting from 254,
            // and 1 when starting from 0.
            QCOMPARE(moved.first(), sliderAt > 0 ? sliderAt - 1 : 1.0);
        } else {
            QVERIFY(moved.isEmpty());
            QCOMPARE(card->slider()->realValue(), sliderAt);
        }
        // The check box reports the new state and shows the owner's until it rebuilds.
        QTest::mouseClick(card->checkBox(), Qt::LeftButton);
        // The wanted state travels to the owner as the argument, so the owner need not read it
        // from the box, which by then shows the old state again.
        QCOMPARE(toggled, QList<bool>{!enabled});
        QCOMPARE(card->checkBox()->isChecked(), enabled);
    }

    void daliSliderCardIcon() {
        int pressed = 0;
        // Begins without icon and title so that the second set of parameters has to make the icon
        // appear on an existing card.
        auto *card = place(new DaliSliderCard({.value = 10, .title = QString(), .showIcon = false}));
        QVERIFY(!card->iconButton()->isVisible());
        QVERIFY(!card->titleLabel()->isVisible());
        card->setParams({.value = 10, .onIconPressed = [&pressed] { ++pressed; }, .showIcon = true});
        QVERIFY(card->iconButton()->isVisible());
        // The callback arrived with setParams(), so this also proves that new callbacks take
        // effect after construction.
        QTest::mouseClick(card->iconButton(), Qt::LeftButton);
        QCOMPARE(pressed, 1);
        QColor fill = KestTheme::accent();
        // The icon is filled with the accent colour at an opacity of 0.9. The expected colour is
        // built with setAlphaF() too, so both sides round the alpha alike and compare equal.
        fill.setAlphaF(0.9);
        QCOMPARE(card->iconButton()->fillColor(), fill);
        QCOMPARE(card->iconButton()->size(), QSize(36, 36));
    }

    // The factor applies to the width of the window. Expected button widths are 800, 560, 1120 and
    // 450.
    void buttonFollowsTheWindowWidth_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<double>("factor");
        QTest::newRow("1000 wide") << 1000 << 0.8;
        QTest::newRow("700 wide") << 700 << 0.8;
        QTest::newRow("1400 wide") << 1400 << 0.8;
        QTest::newRow("half") << 900 << 0.5;
    }
    void buttonFollowsTheWindowWidth() {
        QFETCH(int, windowWidth);
        QFETCH(double, factor);
        int presses = 0;
        auto *b = place(new KestButton({.text = QStringLiteral("Write"), .onPressed = [&presses] { ++presses; },
                                        .widthFactor = factor}));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Resizing after the window is on screen checks that the button follows a live change and
        // not just the width it was built with.
        window->resize(windowWidth, 700);
        // The new size may arrive through later events, so the comparison is retried while events
        // are processed.
        QTRY_COMPARE(b->button()->width(), int(windowWidth * factor));
        QCOMPARE(b->button()->height(), 35);
        // Inside the margin of 4 on every side.
        QCOMPARE(b->button()->y(), 4);
        // 43 in all: the button's 35 plus the margin of 4 above and 4 below.
        QCOMPARE(b->height(), 35 + 8);
        QTest::mouseClick(b->button(), Qt::LeftButton);
        QCOMPARE(presses, 1);
    }

    void bottomBarButtonAndIconButtons() {
        int taps = 0;
        // Both controls in this test count into the same variable, so the totals expected below
        // are 1 and then 2.
        auto *bb = place(new KestBottomBarButton(QStringLiteral("search"), QStringLiteral("Search"), [&taps] { ++taps; }));
        QCOMPARE(bb->size(), QSize(100, 50));
        QCOMPARE(bb->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(bb->text(), QStringLiteral("Search"));
        QVERIFY(!bb->icon().isNull());
        QTest::mouseClick(bb, Qt::LeftButton);
        QCOMPARE(taps, 1);

        auto *ib = place(new KestIconButton({.icon = QStringLiteral("save"), .onPressed = [&taps] { ++taps; }}));
        QCOMPARE(ib->size(), QSize(36, 36));
        QCOMPARE(ib->iconSize(), QSize(24, 24));
        // With neither colour nor opacity given, the fill is the plain accent colour.
        QCOMPARE(ib->fillColor(), KestTheme::accent());
        QTest::mouseClick(ib, Qt::LeftButton);
        QCOMPARE(taps, 2);
        // New parameters replace the look of the existing button: the fill becomes the given
        // colour with the opacity as its alpha.
        ib->setParams({.icon = QStringLiteral("delete"), .color = KestTheme::danger(), .opacity = 0.5});
        QColor half = KestTheme::danger();
        half.setAlphaF(0.5);
        QCOMPARE(ib->fillColor(), half);
    }

    void listTile_data() {
        QTest::addColumn<bool>("showArrow");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("arrow and subtitle") << true << "192.168.1.10";
        QTest::newRow("plain") << false << "";
    }
    void listTile() {
        QFETCH(bool, showArrow);
        QFETCH(QString, subtitle);
        int taps = 0;
        auto *tile = place(new KestListTile({.title = QStringLiteral("Device_List"), .subtitle = subtitle,
                                             .onTap = [&taps] { ++taps; }, .showArrow = showArrow}));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A part that is not shown has an empty rectangle, so the layout can be checked through
        // the rectangles without looking at pixels.
        QCOMPARE(!tile->arrowRect().isEmpty(), showArrow);
        QCOMPARE(!tile->subtitleRect().isEmpty(), !subtitle.isEmpty());
        // Inside the tile, the arrow at the right, the texts left of it and not over each other.
        QVERIFY(tile->rect().contains(tile->titleRect()));
        // The title's space must be at least as wide as its text in the tile's own title font, or
        // the text would not fit.
        QVERIFY(tile->titleRect().width() >= QFontMetrics(tile->titleFont()).horizontalAdvance(QStringLiteral("Device_List")));
        if (showArrow) {
            QVERIFY(tile->rect().contains(tile->arrowRect()));
            QVERIFY(tile->arrowRect().left() > tile->titleRect().right());
            // Square, not stretched to the row's height, and in its middle.
            QCOMPARE(tile->arrowRect().size(), QSize(16, 16));
            // A difference of one pixel is allowed, because the centre of a QRect is rounded to
            // whole pixels and the heights of arrow and tile may differ in parity.
            QVERIFY(std::abs(tile->arrowRect().center().y() - tile->rect().center().y()) <= 1);
        }
        if (!subtitle.isEmpty()) QVERIFY(tile->subtitleRect().top() > tile->titleRect().bottom());
        QCOMPARE(tile->accessibleName(), QStringLiteral("Device_List"));
        // With no position given, the click goes to the middle of the tile. Together with the
        // click on the title this makes two taps.
        QTest::mouseClick(tile, Qt::LeftButton);
        // A tap on the title text counts too.
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->titleRect().center());
        QCOMPARE(taps, 2);
    }

    void byteTextFieldHoldsTwoCharacters() {
        auto *field = place(new KestByteTextField(QStringLiteral("Addr"), true));
        field->controller()->setFocus();
        // Typed key by key, so the limit has to work during input: A and 5 fill the field and the
        // F is dropped.
        QTest::keyClicks(field->controller(), QStringLiteral("A5F"));
        QCOMPARE(field->controller()->text(), QStringLiteral("A5"));
        field->setFieldEnabled(false);
        QTest::keyClicks(field->controller(), QStringLiteral("1"));
        QCOMPARE(field->controller()->text(), QStringLiteral("A5"));
        // Disabling the field has to reach the inner editor that takes the keys, not just the
        // widget around it.
        QVERIFY(!field->controller()->isEnabled());
    }

    void buttonListRowReportsEachSide() {
        // One log for both sides keeps the order of the reports as well as their source.
        QStringList log;
        auto *row = place(new KestButtonListRow(QStringLiteral("OFF"), QStringLiteral("ON"), [&log] { log << "left"; },
                                                [&log] { log << "right"; }));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(row->leftButton()->width() >= 40 && row->leftButton()->height() >= 30);
        QVERIFY(row->rightButton()->width() >= 40 && row->rightButton()->height() >= 30);
        // Joined: the right button starts where the left one ends.
        QCOMPARE(row->rightButton()->x(), row->leftButton()->geometry().right() + 1);
        // The right side is clicked first, so swapped callbacks would show up as a swapped log.
        QTest::mouseClick(row->rightButton(), Qt::LeftButton);
        QTest::mouseClick(row->leftButton(), Qt::LeftButton);
        QCOMPARE(log, (QStringList{"right", "left"}));
    }

    // Looks come from the theme by class and role: a card its owner renamed still looks like a
    // card, a danger button is red, and a row's slide-out actions are filled with their colours.
    void themeSelectsClassesAndRoles() {
        auto *card = place(new KestCard(new QLabel(QStringLiteral("inside"))));
        card->setObjectName(QStringLiteral("sceneCard_3"));
        auto *danger = place(new QPushButton(QStringLiteral("Remove All Short Addresses")));
        // Role and tone are set on a button that has already been placed and shown, so the theme
        // must restyle it afterwards.
        KestTheme::setRole(danger, "raised");
        KestTheme::setTone(danger, "danger");
        auto *row = place(new KestSlidable(new QLabel(QStringLiteral("Lobby")),
                                           {{QStringLiteral("Edit"), QStringLiteral("edit"), KestTheme::info()},
                                            {QStringLiteral("Delete"), QStringLiteral("delete"), KestTheme::danger()}},
                                           QStringLiteral("row-0"), QStringLiteral("theme-test")));
        row->setFixedHeight(60);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Opened before its buttons are fetched, since a row builds them the first time it is
        // opened.
        row->open(false);
        // Sampled in the middle of the width and 4 pixels down: away from the corners and inside
        // the padding above the label, so the pixel shows the card's own fill.
        QCOMPARE(card->grab().toImage().pixelColor(card->width() / 2, 4), KestTheme::cardColor());
        // Halfway down the left edge, clear of both the corners and the caption in the middle.
        QCOMPARE(danger->grab().toImage().pixelColor(4, danger->height() / 2), KestTheme::danger());
        const QList<QWidget *> actions = row->actionButtons();
        QCOMPARE(actions.size(), 2);
        // A point near the corner shows the background of the action, not its icon or text.
        QCOMPARE(actions[0]->grab().toImage().pixelColor(3, 3), KestTheme::info());
        QCOMPARE(actions[1]->grab().toImage().pixelColor(3, 3), KestTheme::danger());
    }

    void containerAndTitleSpacing() {
        auto *body = place(new KestContentContainer(0));
        QCOMPARE(body->column()->contentsMargins(), QMargins(0, 16, 0, 16));
        // Changes just the left and right margins; the 16 above and below stay as they were.
        body->setSideMargin(4);
        QCOMPARE(body->column()->contentsMargins(), QMargins(4, 16, 4, 16));
        auto *title = place(new KestTitleLabel(QStringLiteral("Device_Setting")));
        QCOMPARE(title->contentsMargins(), QMargins(0, 4, 0, 20));
        // Built with nothing but its content, so the padding of 16 and the elevation of 4 checked
        // next are the card's defaults.
        auto *card = place(new KestCard(new QLabel(QStringLiteral("inside"))));
        QCOMPARE(card->contentLayout()->contentsMargins(), QMargins(16, 16, 16, 16));
        QCOMPARE(card->elevation(), 4);
    }

    // A card's shadow is painted under it by a sibling that follows the card: its place and size,
    // its visibility, its stacking and its life. Nothing renders the card itself to draw it.
    void cardShadowFollowsTheCard() {
        // The holder gets no layout, so the geometry set on the card below stays as given.
        auto *holder = place(new QWidget);
        holder->setFixedSize(400, 300);
        auto *card = new KestCard(new QLabel(QStringLiteral("inside")), 4, 16, holder);
        card->setGeometry(40, 30, 200, 120);
        card->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A graphics effect would make Qt render the card through an off-screen image, which the
        // shadow is meant to avoid.
        QCOMPARE(card->graphicsEffect(), nullptr);
        // Two objects work together: the KestShadow is a child of the card, while the widget that
        // paints is a child of the card's parent. Only a sibling can paint outside the card's own
        // rectangle.
        auto *shadow = card->findChild<KestShadow *>();
        QVERIFY(shadow);
        QWidget *painter = shadow->painterWidget();
        QVERIFY(painter);
        QCOMPARE(painter->parentWidget(), holder);
        QVERIFY(painter->isVisible());
        QVERIFY(painter->geometry().contains(card->geometry()));
        // With the check before it, this means the painter is larger than the card, which leaves
        // room for the shadow around it.
        QVERIFY(painter->geometry() != card->geometry());
        // The painter covers an area around the card, so without this attribute it would take
        // clicks meant for widgets beneath it.
        QVERIFY(painter->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Below the card: the sibling comes just before it in the stacking order.
        const QObjectList siblings = holder->children();
        // Qt keeps child widgets in stacking order with the lowest first, so the index just before
        // the card is the place directly under it.
        QCOMPARE(siblings.indexOf(painter) + 1, siblings.indexOf(card));

        card->setGeometry(10, 20, 300, 200);
        // Checked without waiting for events, so the painter has to follow a move at once. Equal
        // centres mean it extends by the same amount on opposite sides.
        QCOMPARE(painter->geometry().center(), card->geometry().center());
        QVERIFY(painter->geometry().contains(card->geometry()));
        card->hide();
        QVERIFY(!painter->isVisible());
        card->show();
        QVERIFY(painter->isVisible());
        // Raising the card puts it last among the holder's children. The painter must still come
        // right before it, or other siblings could lie between card and shadow.
        card->raise();
        QCOMPARE(holder->children().indexOf(painter) + 1, holder->children().indexOf(card));

        // Under the card's edge the shadow darkens the holder; far from it, nothing does.
        const QImage shot = holder->grab().toImage();
        // The card now covers x 10 to 309 and y 20 to 219. This point is (159, 221), just under
        // the lower edge, and the next one is (349, 259). Both lie inside the holder's fixed 400
        // by 300, as pixelColor() needs.
        const QColor below = shot.pixelColor(card->geometry().center().x(), card->geometry().bottom() + 2);
        const QColor far = shot.pixelColor(card->geometry().right() + 40, card->geometry().bottom() + 40);
        QVERIFY2(below.lightness() < far.lightness(),
                 qPrintable(QStringLiteral("%1 vs %2").arg(below.lightness()).arg(far.lightness())));

        // Moved into another parent, the shadow goes along; gone with the card, it is gone too.
        auto *other = place(new QWidget);
        card->setParent(other);
        QCOMPARE(shadow->painterWidget()->parentWidget(), other);
        // Must be a QPointer: it becomes null when the widget is destroyed, where a plain pointer
        // would be left dangling and could not be tested.
        const QPointer<QWidget> painterAfter = shadow->painterWidget();
        // Takes the KestShadow along as its child, so shadow must not be used from here on. The
        // painter belongs to the other parent, so Qt does not delete it with the card; the shadow
        // has to do that, and at once, as the next check does not wait for events.
        delete card;
        QVERIFY(!painterAfter);
    }

    // A row that is never slid builds no action buttons; sliding it open builds them once.
    void slidableBuildsItsActionsOnFirstUse() {
        auto *row = place(new KestSlidable(new QLabel(QStringLiteral("Lobby")),
                                           {{QStringLiteral("Edit"), QStringLiteral("edit"), KestTheme::info()},
                                            {QStringLiteral("Delete"), QStringLiteral("delete"), KestTheme::danger()}},
                                           QStringLiteral("row-lazy"), QStringLiteral("lazy-test")));
        row->setFixedHeight(60);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Looks for real child widgets instead of asking actionButtons(), so the check itself
        // cannot cause them to be built.
        QVERIFY(row->findChildren<QToolButton *>().isEmpty());
        row->open(false);
        const QList<QToolButton *> built = row->findChildren<QToolButton *>();
        QCOMPARE(built.size(), 2);
        QVERIFY(built[0]->isVisible());
        row->close(false);
        row->open(false);
        // Compares the pointers, so buttons that were deleted and built anew on the second opening
        // would fail even though their number is the same.
        QCOMPARE(row->findChildren<QToolButton *>(), built);
        QCOMPARE(row->actionButtons().size(), 2);
    }

    // An icon is drawn once per name, colour, size and scale; another colour is another drawing.
    void iconsAreDrawnOnce() {
        const QPixmap a = KestIcons::pixmap(QStringLiteral("settings"), Qt::black, 24, 1.0);
        const QPixmap b = KestIcons::pixmap(QStringLiteral("settings"), Qt::black, 24, 1.0);
        const QPixmap red = KestIcons::pixmap(QStringLiteral("settings"), Qt::red, 24, 1.0);
        const QPixmap big = KestIcons::pixmap(QStringLiteral("settings"), Qt::black, 48, 1.0);
        // Equal cache keys mean that both pixmaps share the same data, so the second call did not
        // draw again.
        QCOMPARE(a.cacheKey(), b.cacheKey());
        QVERIFY(red.cacheKey() != a.cacheKey());
        QCOMPARE(big.size(), QSize(48, 48));
        // Beyond having a different key, the red icon must really look different.
        QVERIFY(a.toImage() != red.toImage());
        QCOMPARE(KestIcons::icon(QStringLiteral("edit"), Qt::white).cacheKey(),
                 KestIcons::icon(QStringLiteral("edit"), Qt::white).cacheKey());
        // An icon draws the look and scale asked for: dimmed when disabled, sharp at scale 2.
        const QIcon edit = KestIcons::icon(QStringLiteral("edit"), Qt::black);
        const QImage normal = edit.pixmap(QSize(24, 24), 1.0, QIcon::Normal).toImage();
        const QImage dim = edit.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage();
        QCOMPARE(normal.size(), QSize(24, 24));
        // Counts the pixels where the disabled look is more transparent than the normal one.
        // Dimming shows in the alpha, since the drawing is black in both.
        int darker = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) darker += qAlpha(normal.pixel(x, y)) > qAlpha(dim.pixel(x, y)) ? 1 : 0;
        // The image has 576 pixels, but the icon covers just part of them, so the threshold asks
        // for a clear number of dimmed pixels and not for all.
        QVERIFY(darker > 20);
        const QPixmap sharp = edit.pixmap(QSize(24, 24), 2.0);
        QCOMPARE(sharp.size(), QSize(48, 48));
        // Size alone would also be met by a small drawing blown up. Matching the direct drawing at
        // scale 2 rules that out.
        QCOMPARE(sharp.toImage(), KestIcons::pixmap(QStringLiteral("edit"), Qt::black, 24, 2.0).toImage());
    }

    // Fields with the same long list share its entries; each keeps its own selection and reports
    // its own pick. Short lists stay the field's own, and a field can go from one to the other.
    void longDropdownListsAreShared() {
        QList<Item> many;
        // Each value is its index plus one, so index and value cannot be mistaken for each other.
        for (int i = 0; i < 64; ++i) many << Item{i + 1, QString::number(i + 1)};
        QList<int> reported;
        auto *a = place(new KestDropdownButtonFormField<int>(many, 5, QStringLiteral("Zone"), [&reported](int v) { reported << v; }));
        auto *b = place(new KestDropdownButtonFormField<int>(many, 9, QStringLiteral("Zone"), {}));
        // Comparing the model pointers shows that both boxes use one set of entries and not two
        // equal copies.
        QCOMPARE(a->comboBox()->model(), b->comboBox()->model());
        QCOMPARE(a->currentText(), QStringLiteral("5"));
        QCOMPARE(b->currentText(), QStringLiteral("9"));
        QCOMPARE(a->itemTexts().size(), 64);
        // Stands in for a user's pick: the signal is sent without moving the selection. Index 20
        // holds the value 21, and that is what must be reported.
        Q_EMIT a->comboBox()->activated(20);
        QCOMPARE(reported, QList<int>{21});
        QCOMPARE(b->currentText(), QStringLiteral("9"));
        // Going to a short list must detach this field alone. The other one keeps the shared
        // entries, as its 64 texts show below.
        a->setItems(kItems);
        QVERIFY(a->comboBox()->model() != b->comboBox()->model());
        QCOMPARE(a->itemTexts(), (QStringList{"ten", "twenty", "thirty"}));
        QCOMPARE(b->itemTexts().size(), 64);
        a->setItems(many);
        // The field finds the shared entries again by their content, as nothing but an equal list
        // was passed.
        QCOMPARE(a->comboBox()->model(), b->comboBox()->model());
        // The report of 21 did not change the owner's value, which is still 5. The short list had
        // no such entry, but the value was kept, so it is selected again once the long list
        // returns.
        QCOMPARE(a->currentText(), QStringLiteral("5"));
    }
};

// Supplies main() with a QApplication, which widgets need. The class is defined in a source file
// and uses Q_OBJECT, so the generated moc code has to be included after it.
QTEST_MAIN(TestControls)
#include "test_controls.moc"
