#include "widgets/dialogs/dlg_about.h"

#include "global.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_theme.h"
#include "zel_build_settings.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtGlobal>

using global::t;

namespace {
QLabel *line(const QString &text, QWidget *parent, int px, const QColor &color, int weight = 0) {
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(KestTheme::textStyle(px, color, weight));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
} // namespace

QString DlgAbout::licenceText() {
    QFile file(QStringLiteral(":/LICENSE"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

DlgAbout::DlgAbout(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgAbout"));
    setModal(true);
    setStyleSheet(KestTheme::dialogFrameStyle(objectName()));
    setWindowTitle(t(QStringLiteral("About")));

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 20, 16);
    col->setSpacing(8);
    auto *title = line(QStringLiteral("ZEL-2-DALI"), this, 20, KestTheme::primaryText(), 600);
    title->setObjectName(QStringLiteral("dialogTitle"));
    col->addWidget(title);
    m_version = line(t(QStringLiteral("Version")) + QStringLiteral(" ") + QString::fromLatin1(zel::build::appVersion),
                     this, 14, KestTheme::secondaryText());
    m_version->setObjectName(QStringLiteral("aboutVersion"));
    col->addWidget(m_version);
    col->addWidget(line(t(QStringLiteral("About_Summary")), this, 14, KestTheme::primaryText()));

    // The run-time Qt library can be newer than the one the program was built with.
    m_qt = line(t(QStringLiteral("Qt_Version")) + QStringLiteral(" ") + QString::fromLatin1(qVersion()), this, 14,
                KestTheme::primaryText());
    m_qt->setObjectName(QStringLiteral("aboutQt"));
    col->addWidget(m_qt);

    const QUrl page(QString::fromUtf8(zel::build::projectUrl));
    m_link = new QLabel(QStringLiteral("%1 <a href=\"%2\">%3</a>")
                            .arg(t(QStringLiteral("Project_Page")).toHtmlEscaped(),
                                 QString::fromUtf8(page.toEncoded()).toHtmlEscaped(),
                                 page.toDisplayString().toHtmlEscaped()),
                        this);
    m_link->setObjectName(QStringLiteral("aboutLink"));
    m_link->setStyleSheet(KestTheme::textStyle(14, KestTheme::primaryText()));
    m_link->setTextFormat(Qt::RichText);
    m_link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_link->setOpenExternalLinks(true);
    col->addWidget(m_link);

    col->addSpacing(6);
    col->addWidget(line(t(QStringLiteral("Licence")), this, 14, KestTheme::primaryText(), 600));
    // The licence's own words, as the copyright notice asks; legal text is not translated.
    // The file's lines are cut at 80 columns; the box wraps the paragraphs to its own width.
    QStringList paragraphs = licenceText().trimmed().split(QStringLiteral("\n\n"));
    for (QString &paragraph : paragraphs) paragraph.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_licence = new QPlainTextEdit(paragraphs.join(QStringLiteral("\n\n")), this);
    m_licence->setObjectName(QStringLiteral("aboutLicence"));
    m_licence->setReadOnly(true);
    m_licence->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_licence->setStyleSheet(QStringLiteral("QPlainTextEdit { font-size: 12px; color: %1; background: %2; border: 1px solid %3; }")
                                 .arg(KestTheme::css(KestTheme::secondaryText()), KestTheme::css(KestTheme::background()),
                                      KestTheme::css(KestTheme::border())));
    m_licence->setMinimumHeight(170);
    col->addWidget(m_licence, 1);

    auto *ok = new QPushButton(t(QStringLiteral("OK")), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    ok->setStyleSheet(KestTheme::primaryButtonStyle());
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    col->addWidget(ok, 0, Qt::AlignRight);
    setMinimumWidth(520);
}

QCoro::Task<> DlgAbout::show(QWidget *context) {
    auto *dlg = new DlgAbout(context ? context->window() : nullptr);
    co_await KestDlgUtils::openAndWait(dlg, dlg->findChild<QPushButton *>(QStringLiteral("okButton")));
}
