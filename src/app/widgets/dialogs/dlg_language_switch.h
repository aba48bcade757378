#pragma once
// The language dialog: one radio row per language; OK closes it and reports the chosen code,
// Cancel (or closing it otherwise) changes nothing.
#include "kest_widgets/kest_dialog.h"

#include <QCoroTask>
#include <QList>
#include <functional>

class QRadioButton;

class DlgLanguageSwitch : public KestDialog {
    Q_OBJECT
public:
    struct Language {
        QString text;
        QString code;
    };

    DlgLanguageSwitch(QString locale, std::function<void(const QString &code)> onChanged, QWidget *parent = nullptr);

    // Opens the dialog over context's window and completes once it is closed (after onChanged
    // ran, when OK was pressed).
    static QCoro::Task<> show(QWidget *context, QString locale, std::function<void(const QString &code)> onChanged);

    const QList<Language> &languages() const { return m_languages; }
    QString selectedCode() const { return m_selected; }

private:
    void select(const QString &code);
    void rebuild();

    QList<Language> m_languages;
    QString m_selected;
    std::function<void(const QString &)> m_onChanged;
    QList<QRadioButton *> m_radios;
};
