// DALI value tables, selection lists and display helpers.
#include "api/app_utils.h"
#include "api/dali_dropdown_items.h"
#include "global.h"
#include "kest/dali_percent_levels.h"
#include "kest/kest.h"

#include <QWidget>
#include <QtTest>
#include <cmath>

namespace {

// The dimming curve, rounded half up to one decimal, worked out in long double.
double curvePercent(int level) {
    // Level 0 means off and lies outside the curve, which would give a little under 0.1 for it.
    if (level == 0)
        return 0.0;
    // The exponent runs from -1 at level 1 to 2 at level 254, so the curve goes from 0.1 to 100
    // percent. Level 128 gives 127 * 3 / 253 - 1, about 0.506, and 10 to that power is about
    // 3.206.
    const long double v = std::pow(10.0L, (level - 1) * 3.0L / 253.0L - 1.0L);
    // Works in tenths: 3.206 becomes 32.06, then 32.56 with the half added, the floor is 32, and
    // the result is 3.2.
    return static_cast<double>(std::floor(v * 10.0L + 0.5L) / 10.0L);
}

// Percentages are compared as text with one decimal, so tiny binary differences, such as those
// left by adding 0.1, do not count.
QString oneDecimal(double v) {
    return QString::number(v, 'f', 1);
}

} // namespace

// The tables are held against values worked out here, namely the dimming curve and the two fade
// formulas, and against texts written out in full. The checks of the selection lists build on the
// text list, which the percent tests compare with the curve.
class TestValueTables : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- percent levels ----

    void percentCheckRows_data() {
        // A row covers the levels from first to last, both included, that share one text. The
        // curve gives about 0.147 at level 15 and 0.151 at level 16, so the text changes from 0.1
        // to 0.2 between them.
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QString>("text");
        QTest::newRow("off") << 0 << 0 << "0";
        QTest::newRow("1-15") << 1 << 15 << "0.1";
        QTest::newRow("16-34") << 16 << 34 << "0.2";
        QTest::newRow("84-87") << 84 << 87 << "1";
        QTest::newRow("110-111") << 110 << 111 << "2";
        QTest::newRow("125-126") << 125 << 126 << "3";
        QTest::newRow("128") << 128 << 128 << "3.2";
        QTest::newRow("136") << 136 << 136 << "4";
        QTest::newRow("144") << 144 << 144 << "5";
        QTest::newRow("151") << 151 << 151 << "6";
        QTest::newRow("160") << 160 << 160 << "7.7";
        QTest::newRow("166") << 166 << 166 << "9";
        QTest::newRow("173") << 173 << 173 << "11";
        QTest::newRow("182") << 182 << 182 << "14";
        QTest::newRow("189") << 189 << 189 << "17";
        QTest::newRow("192") << 192 << 192 << "18.4";
        QTest::newRow("195") << 195 << 195 << "20";
        QTest::newRow("206") << 206 << 206 << "27";
        QTest::newRow("213") << 213 << 213 << "32.6";
        QTest::newRow("214") << 214 << 214 << "33.6";
        QTest::newRow("215") << 215 << 215 << "34.5";
        QTest::newRow("226") << 226 << 226 << "46.6";
        QTest::newRow("227") << 227 << 227 << "47.9";
        QTest::newRow("228") << 228 << 228 << "49.2";
        QTest::newRow("253") << 253 << 253 << "97.3";
        QTest::newRow("254") << 254 << 254 << "100";
    }
    void percentCheckRows() {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QString, text);
        for (int n = first; n <= last; ++n) {
            // The text is reached in two ways, by formatting the number and from the ready-made
            // list, and both must agree.
            QCOMPARE(AppUtils::numberText(daliPercentLevels[n]), text);
            QCOMPARE(DaliDropdownItems::daliPercentLevelTextList()[n], text);
        }
    }

    void percentFollowsCurve() {
        // Levels 0 to 254 have a percentage. 255 is the mask value and has no entry here.
        QCOMPARE(daliPercentLevels.size(), size_t(255));
        for (int n = 0; n < 255; ++n) {
            const double curve = curvePercent(n);
            // At level 214 the curve gives 33.5 and the table has 33.6, at 227 it is 47.8 against
            // 47.9. The continue also skips the text check below, but percentCheckRows has a row
            // for each of these two levels.
            if (n == 214 || n == 227) {
                // The two figures that differ from the curve, each by one tenth up.
                QCOMPARE(oneDecimal(daliPercentLevels[n]), oneDecimal(curve + 0.1));
                continue;
            }
            QVERIFY2(oneDecimal(daliPercentLevels[n]) == oneDecimal(curve),
                     qPrintable(QStringLiteral("level %1: %2, curve %3").arg(n).arg(daliPercentLevels[n]).arg(curve)));
            // Whole numbers print as integers, everything else with its one decimal.
            const QString text = DaliDropdownItems::daliPercentLevelTextList()[n];
            // Decided after rounding: level 85 is about 0.991 on the curve, rounds to 1.0 and must
            // read "1", while level 160 keeps its decimal as "7.7".
            const bool whole = oneDecimal(curve).endsWith(QStringLiteral(".0"));
            QCOMPARE(text, whole ? QString::number(qRound(curve)) : oneDecimal(curve));
        }
        // Equal neighbours are allowed, since levels 1 to 15 all show 0.1. The loop also confirms
        // that the two raised figures do not overtake the level after them.
        for (int n = 1; n < 255; ++n)
            QVERIFY(daliPercentLevels[n] >= daliPercentLevels[n - 1]);
    }

    void maskedListIsAFreshCopy() {
        // This list has one entry more than the plain table: index 255 holds -1.0, which stands
        // for the mask and cannot be mistaken for a percentage.
        QList<double> first = daliPercentLevelsWithMask();
        QCOMPARE(first.size(), 256);
        QCOMPARE(first[255], -1.0);
        for (int n = 0; n < 255; ++n)
            QCOMPARE(first[n], daliPercentLevels[n]);
        // One value is changed and one is added, so a list shared between calls would show up
        // below either as 77 at index 3 or as a size of 257.
        first[3] = 77.0;
        first.append(5.0);
        const QList<double> second = daliPercentLevelsWithMask();
        QCOMPARE(second.size(), 256);
        QCOMPARE(second[3], daliPercentLevels[3]);
    }

    // ---- fade texts ----

    void fadeTimeTexts_data() {
        QTest::addColumn<int>("code");
        // Gives one row for each code from 0 to 15, named after the code. The fade rate test takes
        // the same rows.
        for (int c = 0; c < 16; ++c)
            QTest::addRow("code %d", c) << c;
    }
    void fadeTimeTexts() {
        // Fade time of code c is 0.5 * sqrt(2^c) seconds; code 0 is no fade.
        QFETCH(int, code);
        QCOMPARE(DaliDropdownItems::fadeTimeTextList().size(), 16);
        // Code 0 is outside the formula, which would give 0.5 seconds, and its text has no unit.
        QString expected = QStringLiteral("0 (0)");
        if (code > 0) {
            // Code 9 gives 0.5 * sqrt(512), about 11.31, shown as 11.3. Code 10 gives 0.5 * 32,
            // shown as 16.0.
            const double seconds = 0.5 * std::sqrt(std::pow(2.0, code));
            // Codes from 10 up have a space in front of the figure. It is part of the stored text,
            // so leaving it out would fail the comparison.
            expected = (code >= 10 ? QStringLiteral(" ") : QString()) + oneDecimal(seconds) + QStringLiteral(" S (")
                + QString::number(code) + QStringLiteral(")");
        }
        QCOMPARE(DaliDropdownItems::fadeTimeTextList()[code], expected);
        // The item sits at the index of its code and carries that code as its value, so a list
        // position can be used as the code.
        QCOMPARE(DaliDropdownItems::fadeTimeItems()[code], (DaliDropdownItem{code, expected}));
    }

    void fadeRateTexts_data() { fadeTimeTexts_data(); }
    void fadeRateTexts() {
        // Fade rate of code c is 506 / sqrt(2^c) steps per second; code 0 has none.
        QFETCH(int, code);
        QCOMPARE(DaliDropdownItems::fadeRateTextList().size(), 16);
        QString expected = QStringLiteral("N/A (0)");
        if (code > 0) {
            const double steps = 506.0 / std::sqrt(std::pow(2.0, code));
            // Up to code 10 the rate is a whole number rounded half up: code 4 gives 506 / 4 =
            // 126.5, shown as 127. From code 11 one decimal is kept, so code 11 gives 11.2 and
            // code 14, about 3.95, gives 4.0.
            const QString figure = code <= 10 ? QString::number(std::floor(steps + 0.5)) : oneDecimal(steps);
            expected = figure + QStringLiteral(" steps/s (") + QString::number(code) + QStringLiteral(")");
        }
        QCOMPARE(DaliDropdownItems::fadeRateTextList()[code], expected);
        QCOMPARE(DaliDropdownItems::fadeRateItems()[code], (DaliDropdownItem{code, expected}));
    }

    // The texts are spelled out here, so a slip in the formulas of the two tests above cannot hide
    // the same slip in the tables. Code 10 shows the leading space, code 9 its absence.
    void fadeTextSamples() {
        QCOMPARE(DaliDropdownItems::fadeTimeTextList()[10], QStringLiteral(" 16.0 S (10)"));
        QCOMPARE(DaliDropdownItems::fadeTimeTextList()[9], QStringLiteral("11.3 S (9)"));
        QCOMPARE(DaliDropdownItems::fadeRateTextList()[0], QStringLiteral("N/A (0)"));
        QCOMPARE(DaliDropdownItems::fadeRateTextList()[4], QStringLiteral("127 steps/s (4)"));
        QCOMPARE(DaliDropdownItems::fadeRateTextList()[14], QStringLiteral("4.0 steps/s (14)"));
    }

    // ---- level selection lists ----

    void levelItems_data() {
        // The labels end in a space after the closing bracket, and the comparison includes it.
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << 0 << "0% (0) ";
        QTest::newRow("1") << 1 << "0.1% (1) ";
        QTest::newRow("85") << 85 << "1% (85) ";
        QTest::newRow("214") << 214 << "33.6% (214) ";
        QTest::newRow("254") << 254 << "100% (254) ";
    }
    void levelItems() {
        QFETCH(int, level);
        QFETCH(QString, label);
        const auto &items = DaliDropdownItems::daliPercentLevelItems();
        QCOMPARE(items.size(), 255);
        QCOMPARE(items[level], (DaliDropdownItem{level, label}));
        // The list for minimum and maximum levels begins at level 1, so level n is found at index
        // n - 1. Level 0 has no entry there and would give index -1.
        if (level > 0)
            QCOMPARE(DaliDropdownItems::daliMinMaxPercentLevelItems()[level - 1], items[level]);
    }

    void levelItemsWhole() {
        const auto &items = DaliDropdownItems::daliPercentLevelItems();
        // Goes through the list from end to end: the index, the value and the number in brackets
        // must be the same, and the percent text must come from the text list. A missing or
        // doubled level would shift the rest and fail.
        for (int v = 0; v < items.size(); ++v) {
            QCOMPARE(items[v].value, v);
            QCOMPARE(items[v].label, DaliDropdownItems::daliPercentLevelTextList()[v] + QStringLiteral("% (")
                                         + QString::number(v) + QStringLiteral(") "));
        }
        const auto &minMax = DaliDropdownItems::daliMinMaxPercentLevelItems();
        // One entry fewer than the full list, as "off" cannot be chosen as a minimum or maximum.
        // Everything else must be equal and in the same order.
        QCOMPARE(minMax.size(), 254);
        QCOMPARE(minMax.first().label, QStringLiteral("0.1% (1) "));
        QCOMPARE(minMax, items.mid(1));
    }

    // ---- number lists ----

    void numberLists_data() {
        // This number is an index into the array of lists in numberLists(), so the rows here and
        // the array there must keep the same order.
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("shortAddrItems") << 0 << 0 << 63;
        QTest::newRow("groupItems") << 1 << 0 << 15;
        QTest::newRow("sceneItems") << 2 << 0 << 15;
        QTest::newRow("zelScNoOptions") << 3 << 0 << 15;
        QTest::newRow("zelZnNoItems") << 4 << 1 << 64;
        QTest::newRow("zelChNoOptions") << 5 << 1 << 255;
    }
    void numberLists() {
        QFETCH(int, list);
        QFETCH(int, first);
        QFETCH(int, last);
        // Holds pointers, not copies, so the lists must live on after the calls that return them.
        const QList<DaliDropdownItem> *lists[] = {
            &DaliDropdownItems::shortAddrItems(), &DaliDropdownItems::groupItems(),
            &DaliDropdownItems::sceneItems(),     &DaliDropdownItems::zelScNoOptions(),
            &DaliDropdownItems::zelZnNoItems(),   &DaliDropdownItems::zelChNoOptions(),
        };
        const auto &items = *lists[list];
        // Both ends count: 1 to 64 gives 64 - 1 + 1 = 64 entries. Entry i then holds first + i as
        // value and as text, so the first zone entry is 1 and not 0.
        QCOMPARE(items.size(), last - first + 1);
        for (int i = 0; i < items.size(); ++i)
            QCOMPARE(items[i], (DaliDropdownItem{first + i, QString::number(first + i)}));
        // Built once: the same list every time.
        QCOMPARE(&items, lists[list]);
    }

    void portIntervalAndScopeLists() {
        // The value counts from 0 and the text from 1, so port 0 is shown as "1st".
        QCOMPARE(DaliDropdownItems::daliPortItems(),
                 (QList<DaliDropdownItem>{{0, QStringLiteral("1st")}, {1, QStringLiteral("2nd")}}));
        // Steps of 10 from 50: index 0 is 50 ms and index 5 is 100 ms, the last one.
        const auto &intervals = DaliDropdownItems::sendTwiceIntervalOptions();
        QCOMPARE(intervals.size(), 6);  // 50 to 100: the send-twice window
        for (int i = 0; i < intervals.size(); ++i)
            QCOMPARE(intervals[i], (DaliDropdownItem{50 + 10 * i, QString::number(50 + 10 * i) + QStringLiteral("ms")}));
        QCOMPARE(intervals.last().label, QStringLiteral("100ms"));
        // The position is checked along with value and text, so changing the order of the scopes
        // fails here even if the pairs stay right.
        const auto &scopes = DaliDropdownItems::controlScopeItems();
        QCOMPARE(scopes.size(), 3);
        QCOMPARE(scopes[0].value, DaliControlScope::broadcast);
        QCOMPARE(scopes[0].label, QStringLiteral("Broadcast"));
        QCOMPARE(scopes[1].value, DaliControlScope::group);
        QCOMPARE(scopes[1].label, QStringLiteral("Group"));
        QCOMPARE(scopes[2].value, DaliControlScope::address);
        QCOMPARE(scopes[2].label, QStringLiteral("Address"));
    }

    // ---- helpers ----

    void numberText_data() {
        // Minus zero must not show its sign. The large value must be written out in full, where
        // the default number format with six digits would give 1e+06.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("minus zero") << -0.0 << "0";
        QTest::newRow("integer") << 15.0 << "15";
        QTest::newRow("hundred") << 100.0 << "100";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("one decimal") << 33.6 << "33.6";
        QTest::newRow("large") << 1000000.0 << "1000000";
        QTest::newRow("negative") << -1.0 << "-1";
    }
    void numberText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(AppUtils::numberText(value), text);
    }

    void cctLevelString_data() {
        // Kelvin is 1000000 divided by the mirek value, cut to a whole number: 145 gives 6896.55,
        // shown as 6896. The division uses the value before its fraction is dropped, so 145.7
        // gives 6863 although the bracket shows 145. Zero has its own text, as it cannot be
        // divided by.
        QTest::addColumn<double>("mirek");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("400") << 400.0 << "2500K (400)";
        QTest::newRow("145") << 145.0 << "6896K (145)";
        QTest::newRow("250") << 250.0 << "4000K (250)";
        QTest::newRow("145.7") << 145.7 << "6863K (145)";
        QTest::newRow("1") << 1.0 << "1000000K (1)";
        QTest::newRow("0.5") << 0.5 << "2000000K (0)";
        QTest::newRow("65535") << 65535.0 << "15K (65535)";
    }
    void cctLevelString() {
        QFETCH(double, mirek);
        QFETCH(QString, text);
        QCOMPARE(AppUtils::cctLevelString(mirek), text);
    }

    void daliPortText() {
        // The argument counts from 0, so 99 is the last valid one and reads "100th", while 100 is
        // already invalid.
        QCOMPARE(AppUtils::daliPortText(0), QStringLiteral("1st"));
        QCOMPARE(AppUtils::daliPortText(1), QStringLiteral("2nd"));
        QCOMPARE(AppUtils::daliPortText(99), QStringLiteral("100th"));
        // A port byte from a gateway's table that names no port shows as such, never throws.
        for (int bad : {-1, 100, 255})
            QCOMPARE(AppUtils::daliPortText(bad), global::t(QStringLiteral("Invalid")));
    }

    void isWideScreen_data() {
        // The limit lies between 600 and 601: a width of exactly 600 is not wide yet.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("600") << 600 << false;
        QTest::newRow("601") << 601 << true;
        QTest::newRow("1920") << 1920 << true;
    }
    void isWideScreen() {
        QFETCH(int, width);
        QFETCH(bool, wide);
        QCOMPARE(AppUtils::isWideScreen(double(width)), wide);
        // Asked from a small widget inside the window, the window's width decides.
        QWidget window;
        // The window is never shown, but resize() sets its width at once, so no waiting is needed.
        window.resize(width, 400);
        // At 100 pixels the child alone would never count as wide, so the two rows that expect
        // true prove that the window is measured. The window owns the child and deletes it.
        auto *child = new QWidget(&window);
        child->resize(100, 100);
        QCOMPARE(AppUtils::isWideScreen(child), wide);
    }
};

// This macro creates the application object before the tests run, which isWideScreen needs because
// it builds widgets.
QTEST_MAIN(TestValueTables)
#include "test_value_tables.moc"
