#include "widgets/dialogs/dlg_language_switch.h"

#include "kest_widgets/kest_theme.h"

#include "kest_widgets/kest_dlg_utils.h"

#include "global.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

using global::t;

DlgLanguageSwitch::DlgLanguageSwitch(QString locale, std::function<void(const QString &)> onChanged, QWidget *parent)
    : QDialog(parent), m_selected(std::move(locale)), m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("DlgLanguageSwitch"));
    setModal(true);
    setStyleSheet(KestTheme::dialogFrameStyle(QStringLiteral("DlgLanguageSwitch")) +
                  QStringLiteral(" #languageList { background: %1; }").arg(KestTheme::css(KestTheme::cardColor())));
    setWindowTitle(t(QStringLiteral("Language")));
    // The list is fixed when the dialog is created.
    m_languages = {{t(QStringLiteral("English")), QStringLiteral("en")},
                   {t(QStringLiteral("Simplified_Chinese")), QStringLiteral("chs")},
                   {t(QStringLiteral("Traditional_Chinese")), QStringLiteral("cht")}};

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 20, 16);
    col->setSpacing(12);
    auto *title = new QLabel(t(QStringLiteral("Language")), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setStyleSheet(KestTheme::textStyle(18, KestTheme::primaryText(), 600));
    col->addWidget(title);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("languageList"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    for (const Language &lang : m_languages) {
        auto *radio = new QRadioButton(lang.text, list);
        radio->setObjectName(QStringLiteral("language_") + lang.code);
        radio->setAutoExclusive(false);
        radio->setCursor(Qt::PointingHandCursor);
        radio->setStyleSheet(QStringLiteral("QRadioButton { font-size: 15px; padding: 8px 4px; spacing: 12px; }"));
        const QString code = lang.code;
        connect(radio, &QRadioButton::clicked, this, [this, code] { select(code); });
        rows->addWidget(radio);
        m_radios << radio;
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    scroll->setMinimumHeight(list->sizeHint().height());
    col->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(t(QStringLiteral("Cancel")), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    cancel->setStyleSheet(KestTheme::plainButtonStyle());
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto *ok = new QPushButton(t(QStringLiteral("OK")), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    ok->setStyleSheet(KestTheme::primaryButtonStyle());
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(ok);
    col->addLayout(buttons);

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

void DlgLanguageSwitch::rebuild() {
    // A stored code without a row (e.g. "fr") marks no row until the user picks one.
    for (int i = 0; i < m_radios.size(); ++i) m_radios[i]->setChecked(m_languages[i].code == m_selected);
}

QCoro::Task<> DlgLanguageSwitch::show(QWidget *context, QString locale,
                                      std::function<void(const QString &)> onChanged) {
    auto *dlg = new DlgLanguageSwitch(std::move(locale), std::move(onChanged), context ? context->window() : nullptr);
    co_await KestDlgUtils::openAndWait(dlg);
}
