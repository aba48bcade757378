#pragma once
// The About box: the program's name and version, what it is for, its licence with the full
// text, the Qt version it runs on and the project's web page.
#include <QCoroTask>
#include "kest_widgets/kest_dialog.h"

class QLabel;
class QPlainTextEdit;

class DlgAbout : public KestDialog {
    Q_OBJECT
public:
    explicit DlgAbout(QWidget *parent = nullptr);

    // Opens the box over context's window and completes once it is closed.
    static QCoro::Task<> show(QWidget *context);

    // The licence text shipped with the program (the project's LICENSE file).
    static QString licenceText();

    QLabel *versionLabel() const { return m_version; }
    QLabel *qtLabel() const { return m_qt; }
    QLabel *linkLabel() const { return m_link; }
    QPlainTextEdit *licenceView() const { return m_licence; }

private:
    QLabel *m_version = nullptr;
    QLabel *m_qt = nullptr;
    QLabel *m_link = nullptr;
    QPlainTextEdit *m_licence = nullptr;
};
