/*
 * Keeps the chosen language code in m_selected and draws the radio rows from it: a click goes to
 * select, which stores the code and has rebuild tick the matching row. The caller's callback hangs
 * on the accepted signal, so it does not run for a cancelled dialog. The code passed in is the
 * starting choice, and OK reports it again if no row was clicked.
 */
#include "widgets/dialogs/dlg_language_switch.h"

#include "kest_widgets/kest_theme.h"

#include "kest_widgets/kest_dlg_utils.h"

#include "global.h"

#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

using global::t;

DlgLanguageSwitch::DlgLanguageSwitch(QString locale, std::function<void(const QString &)> onChanged, QWidget *parent)
    : KestDialog(QStringLiteral("DlgLanguageSwitch"), t("Language"), parent, 12), m_selected(std::move(locale)),
      m_onChanged(std::move(onChanged)) {
    setModal(true);
    // The list is fixed when the dialog is created.
    m_languages = {{t("English"), QStringLiteral("en")},
                   {t("Simplified_Chinese"), QStringLiteral("chs")},
                   {t("Traditional_Chinese"), QStringLiteral("cht")}};

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("languageList"));
    KestTheme::setRole(list, "surface");
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    for (const Language &lang : m_languages) {
        auto *radio = new QRadioButton(lang.text, list);
        radio->setObjectName(QStringLiteral("language_") + lang.code);
        // rebuild sets each row on its own. In an exclusive group Qt would not let
        // setChecked(false) clear the ticked row.
        radio->setAutoExclusive(false);
        radio->setCursor(Qt::PointingHandCursor);
        KestTheme::setRole(radio, "roomyChoice");
        const QString code = lang.code;
        // setChecked does not emit clicked, so rebuild causes no loop. A click on the ticked row
        // first unticks it, and rebuild then ticks it again.
        connect(radio, &QRadioButton::clicked, this, [this, code] { select(code); });
        rows->addWidget(radio);
        m_radios << radio;
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    scroll->setMinimumHeight(list->sizeHint().height());
    column()->addWidget(scroll, 1);
    addButtons(t("OK"), t("Cancel"));

    // OK reports the choice only after the dialog has closed.
    connect(this, &QDialog::accepted, this, [this] {
        if (m_onChanged) m_onChanged(m_selected);
    });
    setMinimumWidth(340);
    rebuild();
}

void DlgLanguageSwitch::select(const QString &code) {
    m_selected = code;
    rebuild();
}

// One index serves both lists, so m_radios and m_languages must keep the same order and length.
void DlgLanguageSwitch::rebuild() {
    // A stored code without a row (e.g. "fr") marks no row until the user picks one.
    for (int i = 0; i < m_radios.size(); ++i) m_radios[i]->setChecked(m_languages[i].code == m_selected);
}

QCoro::Task<> DlgLanguageSwitch::show(QWidget *context, QString locale,
                                      std::function<void(const QString &)> onChanged) {
    auto *dlg = new DlgLanguageSwitch(std::move(locale), std::move(onChanged), context ? context->window() : nullptr);
    co_await KestDlgUtils::openAndWait(dlg);
}
