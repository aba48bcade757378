#pragma once
// The hub of a connected gateway: every function that works on it, in three sections, plus the
// firmware version and the factory initialisation, which act on the gateway directly.
#include "kest_widgets/kest_screen.h"

#include <QList>
#include <QPointer>

class KestListTile;
class QTimer;

class DaliGwScreen : public KestScreen {
    Q_OBJECT
public:
    explicit DaliGwScreen(QWidget *parent = nullptr);

    void rebuild() override;
    // The row with this text, for tests.
    KestListTile *rowTitled(const QString &text) const;
    QList<KestListTile *> rows() const { return m_rows; }

    void showFirmwareVersion();
    void initialize();
    // Reads every listed gear of both lines and saves the handover report (PDF, and CSV beside it).
    void saveReport();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> firmwareVersionAction();
    QCoro::Task<> initializeAction(KestProgress progress);
    QCoro::Task<> reportAction(KestProgress progress);
    void open(const QString &route);

    QWidget *m_body = nullptr;
    QList<KestListTile *> m_rows;
    QPointer<QTimer> m_pressTimer;
};
