#pragma once
// The bus monitor: one window per tool, beside the main window and not modal, that shows every
// datagram the tool and the gateways exchange, decoded, with pause, clear, a text filter,
// auto-scroll (it stops while the user looks further up) and saving as CSV.
#include "kest_widgets/kest_task_scope.h"

#include <QPointer>
#include <QWidget>

class BusMonitorModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

class BusMonitorWindow : public QWidget {
    Q_OBJECT
public:
    // Opens the one monitor window, or brings it to the front.
    static BusMonitorWindow *open();
    static BusMonitorWindow *instance() { return s_instance; }

    ~BusMonitorWindow() override;

    BusMonitorModel *model() const { return m_model; }
    QSortFilterProxyModel *shown() const { return m_proxy; }
    QTableView *table() const { return m_table; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *saveButton() const { return m_save; }
    QLineEdit *filterField() const { return m_filter; }
    QLabel *countLabel() const { return m_count; }
    // Whether new rows scroll the table to the bottom.
    bool isFollowing() const { return m_following; }

    void setFilterText(const QString &text);
    // Asks for a file and writes the shown rows to it.
    void save();
    // Writes the rows the filter shows; false (with the reason) when the file cannot be written.
    bool writeCsv(const QString &path, QString *error = nullptr) const;

private:
    explicit BusMonitorWindow(QWidget *parent = nullptr);
    QCoro::Task<> saveAction();
    void retranslate();
    void updateCount();

    static inline QPointer<BusMonitorWindow> s_instance;
    BusMonitorModel *m_model = nullptr;
    QSortFilterProxyModel *m_proxy = nullptr;
    QTableView *m_table = nullptr;
    QPushButton *m_pause = nullptr, *m_clear = nullptr, *m_save = nullptr;
    QLineEdit *m_filter = nullptr;
    QLabel *m_count = nullptr;
    bool m_following = true;
    KestTaskScope m_scope{this, QStringLiteral("BusMonitorWindow")};
};
