/*
 * Builds the shared dialog frame: the constructor makes the column and puts the optional title
 * first, the caller fills in its content, and addButtons() appends the button row. Since rows land
 * in the order they are added, addButtons() belongs after the content.
 */
#include "kest_widgets/kest_dialog.h"

#include "kest_widgets/kest_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

KestDialog::KestDialog(const QString &objectName, const QString &title, QWidget *parent, int spacing,
                       Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setObjectName(objectName);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(24, 20, 20, 16);
    m_column->setSpacing(spacing);
    // Without a title the label stays null, and the window title is left for the caller to set.
    if (!title.isEmpty()) {
        setWindowTitle(title);
        m_title = new QLabel(title, this);
        m_title->setObjectName(QStringLiteral("dialogTitle"));
        m_title->setTextFormat(Qt::PlainText);
        KestTheme::setRole(m_title, "dialogTitle");
        m_column->addWidget(m_title);
    }
}

void KestDialog::addButtons(const QString &okText, const QString &cancelText, std::function<void()> onOk) {
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    if (!cancelText.isEmpty()) {
        m_cancel = new QPushButton(cancelText, this);
        m_cancel->setObjectName(QStringLiteral("cancelButton"));
        // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take
        // Enter away from OK.
        m_cancel->setAutoDefault(false);
        KestTheme::setRole(m_cancel, "plain");
        connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(m_cancel);
    }
    m_ok = new QPushButton(okText, this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    KestTheme::setRole(m_ok, "primary");
    // With onOk given, a click on OK does not close the dialog; the callback has to accept it when
    // its checks pass. The two connections exclude each other, so accept() cannot run behind the
    // callback's back.
    if (onOk)
        connect(m_ok, &QPushButton::clicked, this, [onOk = std::move(onOk)] { onOk(); });
    else
        connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(m_ok);
    m_column->addLayout(row);
}
