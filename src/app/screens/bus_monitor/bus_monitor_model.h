#pragma once
// The bus monitor's table: the last datagrams of the link, newest last, decoded. It observes the
// link, but only copies each datagram into a pending list; decoding and the table update happen
// together on a short timer, so a burst of traffic costs the link nothing and the view one
// repaint. Rows beyond the capacity fall off the front (a ring buffer).
#include "kest/dali_decoder.h"
#include "kest/kest_udp_observer.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <chrono>
#include <vector>

class QIODevice;

class BusMonitorModel : public QAbstractTableModel, public KestUdpObserver {
    Q_OBJECT
public:
    enum Column { timeColumn, directionColumn, peerColumn, portColumn, bytesColumn, meaningColumn, columnCount_ };
    struct Row {
        qint64 timeMs = 0;  // since the monitor started
        bool sent = false;
        QString peer;
        quint16 port = 0;
        ByteList bytes;
        QString meaning;
        QString shownBytes;  // made once, when the row is added: painting must stay cheap
    };
    static constexpr int kCapacity = 10000;
    // Often enough to watch, rare enough that repainting costs the link nothing measurable.
    static constexpr int kFlushMs = 500;
    // Bytes shown in the table; the tool tip and the CSV file hold them all.
    static constexpr int kShownBytes = 48;

    explicit BusMonitorModel(QObject *parent = nullptr, int capacity = kCapacity);
    ~BusMonitorModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const Row &row(int i) const;
    int capacity() const { return m_capacity; }
    int pendingCount() const { return static_cast<int>(m_pending.size()); }

    // While paused nothing is recorded.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    void clear();
    // Moves the pending datagrams into the table now (the timer does it every kFlushMs).
    void flush();

    void observe(const KestDatagram &datagram) override;
    // Takes the texts of the current language.
    void retranslate();

    // CSV (RFC 4180): a header line, then one line per row: time_ms, direction (sent/received),
    // peer, port, bytes (hex, "-" between), meaning.
    static QString csvHeader();
    QString csvLine(int row) const;
    static QString csvField(const QString &text);
    static QString directionText(bool sent);  // "sent" or "received", as the CSV file writes it

Q_SIGNALS:
    void flushed();

private:
    int m_capacity;
    std::vector<Row> m_ring;
    int m_head = 0;
    int m_count = 0;
    std::vector<KestDatagram> m_pending;
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_start;
    DaliDecoder m_decoder;
    bool m_paused = false;
    QVariant m_fixedFont, m_sentColor, m_receivedColor, m_unknownColor, m_sentText, m_receivedText;
};
