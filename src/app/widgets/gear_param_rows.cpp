/*
 * Builds a row for each entry of DaliGearParams::rows(), appends it to the caller's column and
 * returns the fields and buttons in that same order. No value is stored here: picks and save
 * presses go to the caller's functions with the row's Param, and the saving itself is up to the
 * caller.
 */
#include "widgets/gear_param_rows.h"

#include "api/dali_dropdown_items.h"
#include "global.h"
#include "kest_widgets/kest_icon_button.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

GearParamRows GearParamRows::addTo(QVBoxLayout *column, const std::function<int(Param)> &value,
                                   std::function<void(Param, int)> onPicked, std::function<void(Param)> onSave) {
    GearParamRows rows;
    for (const DaliGearParams::Row &param : DaliGearParams::rows()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        const Param p = param.param;
        // The lambdas hold their own copies of the callbacks and of p, because they run after
        // addTo has returned. value is called only while the rows are built, so a reference is
        // enough for it.
        auto *field = new KestDropdownButtonFormField<int>(DaliDropdownItems::gearParamItems(param.choices), value(p),
                                                           global::t(param.labelKey),
                                                           [onPicked, p](int v) { onPicked(p, v); });
        auto *save = new KestIconButton({.icon = QStringLiteral("save"),
                                         .onPressed = [onSave, p] { onSave(p); },
                                         .label = global::t("Save") + QStringLiteral(": ") + global::t(param.labelKey)});
        save->setObjectName(QStringLiteral("save_") + QString::fromLatin1(param.labelKey));
        row->addWidget(field, 1);
        row->addWidget(save, 0, Qt::AlignBottom);
        column->addLayout(row);
        rows.fields << field;
        rows.saves << save;
    }
    return rows;
}
