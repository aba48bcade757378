/*
 * Builds the value and label pairs that selection controls offer, plus the plain text tables
 * behind some of them. Except for gearParamItems, which only picks one, the public functions keep
 * their list in a function-local static: the first call builds it and later calls return a
 * reference to the same object, which stays valid until the program ends. Lists that depend on
 * others fetch them through their functions, so the order of first calls does not matter. Gear
 * lists carry the position in a text table as their value; the number lists carry the number
 * itself.
 */
#include "api/dali_dropdown_items.h"

#include "api/app_utils.h"
#include "kest/dali_percent_levels.h"

namespace {

// Both ends are included, hence the + 1 in the reserve: 1 to 64 gives 64 items. The position
// equals the value only when first is 0; otherwise look items up by value, not by index.
QList<DaliDropdownItem> numberItems(int first, int last) {
    QList<DaliDropdownItem> items;
    items.reserve(last - first + 1);
    for (int v = first; v <= last; ++v)
        items.append({v, QString::number(v)});
    return items;
}

// The position in texts becomes the item's value, so inserting or reordering a text changes the
// code a selection stands for.
QList<DaliDropdownItem> textItems(const QList<QString> &texts) {
    QList<DaliDropdownItem> items;
    items.reserve(texts.size());
    for (int v = 0; v < texts.size(); ++v)
        items.append({v, texts[v]});
    return items;
}

} // namespace

// The figure in brackets repeats the entry's index and is typed by hand, so both must be kept in
// step: "45 steps/s (7)" has to stay the eighth entry.
const QList<QString> &DaliDropdownItems::fadeRateTextList() {
    static const QList<QString> list = {
        QStringLiteral("N/A (0)"),           QStringLiteral("358 steps/s (1)"),  QStringLiteral("253 steps/s (2)"),
        QStringLiteral("179 steps/s (3)"),   QStringLiteral("127 steps/s (4)"),  QStringLiteral("89 steps/s (5)"),
        QStringLiteral("63 steps/s (6)"),    QStringLiteral("45 steps/s (7)"),   QStringLiteral("32 steps/s (8)"),
        QStringLiteral("22 steps/s (9)"),    QStringLiteral("16 steps/s (10)"),  QStringLiteral("11.2 steps/s (11)"),
        QStringLiteral("7.9 steps/s (12)"),  QStringLiteral("5.6 steps/s (13)"), QStringLiteral("4.0 steps/s (14)"),
        QStringLiteral("2.8 steps/s (15)"),
    };
    return list;
}

// The leading blanks are part of the stored texts, so a comparison with a label must include them.
const QList<QString> &DaliDropdownItems::fadeTimeTextList() {
    // Codes 10 to 15 start with a blank so the figures line up.
    static const QList<QString> list = {
        QStringLiteral("0 (0)"),         QStringLiteral("0.7 S (1)"),     QStringLiteral("1.0 S (2)"),
        QStringLiteral("1.4 S (3)"),     QStringLiteral("2.0 S (4)"),     QStringLiteral("2.8 S (5)"),
        QStringLiteral("4.0 S (6)"),     QStringLiteral("5.7 S (7)"),     QStringLiteral("8.0 S (8)"),
        QStringLiteral("11.3 S (9)"),    QStringLiteral(" 16.0 S (10)"),  QStringLiteral(" 22.6 S (11)"),
        QStringLiteral(" 32.0 S (12)"),  QStringLiteral(" 45.3 S (13)"),  QStringLiteral(" 64.0 S (14)"),
        QStringLiteral(" 90.5 S (15)"),
    };
    return list;
}

const QList<QString> &DaliDropdownItems::daliPercentLevelTextList() {
    // Takes its length and order from daliPercentLevels. numberText drops needless decimals, so
    // 100.0 becomes "100".
    static const QList<QString> list = [] {
        QList<QString> texts;
        texts.reserve(static_cast<qsizetype>(daliPercentLevels.size()));
        for (double v : daliPercentLevels)
            texts.append(AppUtils::numberText(v));
        return texts;
    }();
    return list;
}

const QList<DaliDropdownItem> &DaliDropdownItems::fadeRateItems() {
    static const QList<DaliDropdownItem> items = textItems(fadeRateTextList());
    return items;
}

const QList<DaliDropdownItem> &DaliDropdownItems::fadeTimeItems() {
    static const QList<DaliDropdownItem> items = textItems(fadeTimeTextList());
    return items;
}

// The item's value is the level, not the percentage: text "0.1" at index 1 becomes value 1 with
// label "0.1% (1) ".
const QList<DaliDropdownItem> &DaliDropdownItems::daliPercentLevelItems() {
    static const QList<DaliDropdownItem> items = [] {
        const auto &texts = daliPercentLevelTextList();
        QList<DaliDropdownItem> list;
        list.reserve(texts.size());
        for (int v = 0; v < texts.size(); ++v)
            list.append({v, texts[v] + QStringLiteral("% (") + QString::number(v) + QStringLiteral(") ")});
        return list;
    }();
    return items;
}

const QList<DaliDropdownItem> &DaliDropdownItems::daliMinMaxPercentLevelItems() {
    // Cuts by position, which works because level 0 is the first item. Values are kept, so index 0
    // here holds level 1.
    static const QList<DaliDropdownItem> items = daliPercentLevelItems().mid(1);
    return items;
}

const QList<DaliDropdownItem> &DaliDropdownItems::gearParamItems(DaliGearParams::Choices choices) {
    // fadeRate leaves the switch and shares the final return, which also serves as the result for
    // a value outside the enum. Without a default label, compilers can warn when a new enumerator
    // is not handled.
    switch (choices) {
    case DaliGearParams::Choices::minMaxLevel: return daliMinMaxPercentLevelItems();
    case DaliGearParams::Choices::level: return daliPercentLevelItems();
    case DaliGearParams::Choices::fadeTime: return fadeTimeItems();
    case DaliGearParams::Choices::fadeRate: break;
    }
    return fadeRateItems();
}

// A DALI line has 64 short addresses, counted from 0.
const QList<DaliDropdownItem> &DaliDropdownItems::shortAddrItems() {
    static const QList<DaliDropdownItem> items = numberItems(0, 63);
    return items;
}

const QList<DaliDropdownItem> &DaliDropdownItems::groupItems() {
    static const QList<DaliDropdownItem> items = numberItems(0, 15);
    return items;
}

const QList<DaliDropdownItem> &DaliDropdownItems::sceneItems() {
    static const QList<DaliDropdownItem> items = numberItems(0, 15);
    return items;
}

const QList<DaliDropdownItem> &DaliDropdownItems::zelScNoOptions() {
    static const QList<DaliDropdownItem> items = numberItems(0, 15);
    return items;
}

// Counts from 1, so value 1 sits at index 0.
const QList<DaliDropdownItem> &DaliDropdownItems::zelZnNoItems() {
    static const QList<DaliDropdownItem> items = numberItems(1, 64);
    return items;
}

const QList<DaliDropdownItem> &DaliDropdownItems::zelChNoOptions() {
    static const QList<DaliDropdownItem> items = numberItems(1, 255);
    return items;
}

// Values count from 0 while the labels count from 1: value 0 reads "1st".
const QList<DaliDropdownItem> &DaliDropdownItems::daliPortItems() {
    static const QList<DaliDropdownItem> items = {
        {0, AppUtils::daliPortText(0)},
        {1, AppUtils::daliPortText(1)},
    };
    return items;
}

const QList<DaliDropdownItem> &DaliDropdownItems::sendTwiceIntervalOptions() {
    static const QList<DaliDropdownItem> items = [] {
        // The upper bound is included, giving six choices: 50, 60, 70, 80, 90 and 100.
        QList<DaliDropdownItem> list;
        // A command sent twice counts only when the second frame comes within 100 ms.
        for (int ms = 50; ms <= 100; ms += 10)
            list.append({ms, QString::number(ms) + QStringLiteral("ms")});
        return list;
    }();
    return items;
}

const QList<DropdownItem<DaliControlScope>> &DaliDropdownItems::controlScopeItems() {
    static const QList<DropdownItem<DaliControlScope>> items = {
        {DaliControlScope::broadcast, QStringLiteral("Broadcast")},
        {DaliControlScope::group, QStringLiteral("Group")},
        {DaliControlScope::address, QStringLiteral("Address")},
    };
    return items;
}
