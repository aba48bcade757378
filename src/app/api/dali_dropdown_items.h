#pragma once
// Fixed texts and selection lists for DALI values, shared read-only by every screen. Plain data:
// the selection controls turn them into widgets.
#include "core/dali_gear_params.h"

#include <QList>
#include <QString>

// How a DALI command is addressed.
enum class DaliControlScope { broadcast, group, address };

// One choice of a selection list: the value and the label shown for it.
template <typename T>
struct DropdownItem {
    T value;
    QString label;
    bool operator==(const DropdownItem &) const = default;
};
using DaliDropdownItem = DropdownItem<int>;

class DaliDropdownItems {
public:
    DaliDropdownItems() = delete;

    // Index = DALI code.
    static const QList<QString> &fadeRateTextList();
    static const QList<QString> &fadeTimeTextList();
    // Index = arc power level 0 to 254; percent without the sign.
    static const QList<QString> &daliPercentLevelTextList();

    static const QList<DaliDropdownItem> &fadeRateItems();
    static const QList<DaliDropdownItem> &fadeTimeItems();
    // Levels 0 to 254, labelled like "0.1% (1) " (the trailing blank belongs to the label).
    static const QList<DaliDropdownItem> &daliPercentLevelItems();
    // Levels 1 to 254: the same items without level 0.
    static const QList<DaliDropdownItem> &daliMinMaxPercentLevelItems();
    // The list a gear parameter row offers.
    static const QList<DaliDropdownItem> &gearParamItems(DaliGearParams::Choices choices);
    static const QList<DaliDropdownItem> &shortAddrItems();
    static const QList<DaliDropdownItem> &groupItems();
    static const QList<DaliDropdownItem> &sceneItems();
    static const QList<DaliDropdownItem> &zelScNoOptions();
    static const QList<DaliDropdownItem> &zelZnNoItems();
    static const QList<DaliDropdownItem> &zelChNoOptions();
    static const QList<DaliDropdownItem> &daliPortItems();
    // Milliseconds between the two frames of a send-twice command.
    static const QList<DaliDropdownItem> &sendTwiceIntervalOptions();
    static const QList<DropdownItem<DaliControlScope>> &controlScopeItems();
};
