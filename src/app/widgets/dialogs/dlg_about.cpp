/*
 * Builds a modal dialog with the program's version, the Qt version, a project link and the licence
 * text, and waits for it to close. The constructor fills the column from top to bottom and adds
 * the buttons last; show creates the dialog and suspends the caller until it is done. Labels are
 * translated through t, while the licence comes from a resource built into the program.
 */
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
// Plain text format keeps markup in a translation from being interpreted, and the text can be
// selected for copying.
QLabel *line(const QString &text, QWidget *parent, const char *role) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    KestTheme::setRole(label, role);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
} // namespace

QString DlgAbout::licenceText() {
    QFile file(QStringLiteral(":/LICENSE"));
    // A resource that cannot be opened gives an empty string, and the licence box is then empty.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

DlgAbout::DlgAbout(QWidget *parent)
    : KestDialog(QStringLiteral("DlgAbout"), QStringLiteral("ZEL-2-DALI"), parent, 8) {
    setModal(true);
    setWindowTitle(t(QStringLiteral("About")));
    QVBoxLayout *col = column();
    m_version = line(t(QStringLiteral("Version")) + QStringLiteral(" ") + QString::fromLatin1(zel::build::appVersion),
                     this, "hint");
    m_version->setObjectName(QStringLiteral("aboutVersion"));
    col->addWidget(m_version);
    col->addWidget(line(t(QStringLiteral("About_Summary")), this, "body"));

    // The run-time Qt library can be newer than the one the program was built with.
    m_qt = line(t(QStringLiteral("Qt_Version")) + QStringLiteral(" ") + QString::fromLatin1(qVersion()), this, "body");
    m_qt->setObjectName(QStringLiteral("aboutQt"));
    col->addWidget(m_qt);

    const QUrl page(QString::fromUtf8(zel::build::projectUrl));
    // The link uses the encoded address and the label the readable one, both escaped because this
    // is rich text. Passing the three values in one arg call matters: in chained calls, a "%20"
    // inside the address could be taken for a placeholder.
    m_link = new QLabel(QStringLiteral("%1 <a href=\"%2\">%3</a>")
                            .arg(t(QStringLiteral("Project_Page")).toHtmlEscaped(),
                                 QString::fromUtf8(page.toEncoded()).toHtmlEscaped(),
                                 page.toDisplayString().toHtmlEscaped()),
                        this);
    m_link->setObjectName(QStringLiteral("aboutLink"));
    KestTheme::setRole(m_link, "body");
    m_link->setTextFormat(Qt::RichText);
    m_link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_link->setOpenExternalLinks(true);
    col->addWidget(m_link);

    col->addSpacing(6);
    col->addWidget(line(t(QStringLiteral("Licence")), this, "sectionTitle"));
    // The licence's own words, as the copyright notice asks; legal text is not translated.
    // The file's lines are cut at 80 columns; the box wraps the paragraphs to its own width.
    QStringList paragraphs = licenceText().trimmed().split(QStringLiteral("\n\n"));
    // Single line ends become spaces while blank lines still part the paragraphs: "a\nb\n\nc"
    // turns into "a b" and "c".
    for (QString &paragraph : paragraphs) paragraph.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_licence = new QPlainTextEdit(paragraphs.join(QStringLiteral("\n\n")), this);
    m_licence->setObjectName(QStringLiteral("aboutLicence"));
    m_licence->setReadOnly(true);
    m_licence->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    KestTheme::setRole(m_licence, "outlined");
    m_licence->setMinimumHeight(170);
    col->addWidget(m_licence, 1);

    // OK alone at the right.
    addButtons(t(QStringLiteral("OK")), {});
    setMinimumWidth(520);
}

QCoro::Task<> DlgAbout::show(QWidget *context) {
    // Without a context the dialog has no parent. The context is used only before the wait, so it
    // need not outlive it.
    auto *dlg = new DlgAbout(context ? context->window() : nullptr);
    // The button can be looked up by name here because the constructor has already added it.
    co_await KestDlgUtils::openAndWait(dlg, dlg->findChild<QPushButton *>(QStringLiteral("okButton")));
}
