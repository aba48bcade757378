/*
 * Keeps the newest datagrams of the link as table rows and supplies their text, colours and CSV
 * form. observe() queues copies and starts a timer; flush() turns the queue into decoded rows,
 * drops the oldest ones beyond the capacity and emits flushed(). The rows sit in a ring, where
 * m_head is the slot of the oldest and m_count the number in use, so a row number must go through
 * row() to find its slot. Pausing stops new copies at the entrance, while clear() empties both
 * queue and ring.
 */
#include "screens/bus_monitor/bus_monitor_model.h"

#include "kest/kest.h"

#include "global.h"
#include "kest_widgets/kest_theme.h"

#include <QFontDatabase>

using global::t;

// The capacity is held to at least 1 because the slot numbers are taken modulo it. m_start is the
// zero point of the time column, and neither clear() nor a pause moves it.
BusMonitorModel::BusMonitorModel(QObject *parent, int capacity)
    : QAbstractTableModel(parent), m_capacity(std::max(1, capacity)), m_start(std::chrono::steady_clock::now()) {
    m_fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_sentColor = KestTheme::primaryText();
    m_receivedColor = KestTheme::info();
    m_unknownColor = KestTheme::danger();
    retranslate();
    m_timer.setSingleShot(true);
    m_timer.setInterval(kFlushMs);
    connect(&m_timer, &QTimer::timeout, this, &BusMonitorModel::flush);
    // Comes last, when the timer and the texts that observe() and flush() rely on are ready.
    attach();
}

// Detaches while the members that observe() writes to still exist.
BusMonitorModel::~BusMonitorModel() { detach(); }

void BusMonitorModel::observe(const KestDatagram &datagram) {
    if (m_paused)
        return;
    // A flood while the event loop is starved must not grow without bound either.
    if (m_pending.size() >= static_cast<std::size_t>(m_capacity))
        m_pending.erase(m_pending.begin());
    m_pending.push_back(datagram);
    // Starting a running QTimer begins its interval again. With a datagram every 100 ms, a restart
    // for each would put the flush off for as long as the traffic lasts.
    if (!m_timer.isActive())
        m_timer.start();
}

void BusMonitorModel::flush() {
    // flush() is also called directly, and a timer left running would then fire for nothing.
    m_timer.stop();
    if (m_pending.empty())
        return;
    std::vector<KestDatagram> batch;
    batch.swap(m_pending);
    // Rows are stored by slot number, so the ring gets its full size at once, but only when there
    // is something to show.
    if (m_ring.empty())
        m_ring.resize(static_cast<std::size_t>(m_capacity));

    // Frames to the connected gateway's gear carry the gear's name; looked up once per batch.
    const QString gwIp = global::currentGw() ? global::currentGw()->ip : QString();
    const QMap<int, QString> names0 = gwIp.isEmpty() ? QMap<int, QString>() : global::gearLabelsByShort(0);
    const QMap<int, QString> names1 = gwIp.isEmpty() ? QMap<int, QString>() : global::gearLabelsByShort(1);
    // Captured by value, so the function holds no reference to this call's locals. Other peers,
    // and ports other than 0 and 1, get no name.
    m_decoder.setNameOf([gwIp, names0, names1](const QString &peer, int port, int shortAddr) {
        if (peer != gwIp) return QString();
        return port == 0 ? names0.value(shortAddr) : port == 1 ? names1.value(shortAddr) : QString();
    });

    std::vector<Row> rows;
    rows.reserve(batch.size());
    for (const KestDatagram &d : batch) {
        Row r;
        // Uses the datagram's own time stamp, so waiting in the queue does not distort the time
        // shown.
        r.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(d.at - m_start).count();
        r.sent = d.isSent();
        r.peer = d.peer;
        r.port = d.port;
        r.bytes = d.bytes;
        r.meaning = m_decoder.decode(r.sent, d.peer, d.bytes);
        // A datagram of 60 bytes shows its first 48, then "… (60)".
        r.shownBytes = r.bytes.size() > kShownBytes
                           ? Kest::byteListToHexString(r.bytes.first(kShownBytes)) +
                                 QStringLiteral(" … (%1)").arg(r.bytes.size())
                           : Kest::byteListToHexString(r.bytes);
        rows.push_back(std::move(r));
    }
    const int n = static_cast<int>(rows.size());
    // With capacity 10000, 9990 rows held and 30 new ones, overflow is 20: rows 0 to 19 go, and
    // the new ones become rows 9970 to 9999.
    const int overflow = m_count + n - m_capacity;
    if (overflow > 0) {
        const int removed = std::min(overflow, m_count);
        if (removed > 0) {
            beginRemoveRows({}, 0, removed - 1);
            // Removing only moves the head; the freed slots are overwritten by the rows stored
            // next.
            m_head = (m_head + removed) % m_capacity;
            m_count -= removed;
            endRemoveRows();
        }
    }
    const int first = std::max(0, n - m_capacity);  // only the newest fit
    beginInsertRows({}, m_count, m_count + (n - first) - 1);
    for (int i = first; i < n; ++i) {
        // The slot after the newest row, wrapping at the end: with capacity 10000, head 20 and
        // count 9970 it is 9990, and ten rows later it is 0.
        m_ring[static_cast<std::size_t>((m_head + m_count) % m_capacity)] = std::move(rows[static_cast<std::size_t>(i)]);
        ++m_count;
    }
    endInsertRows();
    // Emitted after endInsertRows(), so a listener that counts rows sees the new ones.
    Q_EMIT flushed();
}

// The direction texts are cached because data() is asked for them at each repaint. Meanings
// already in the table keep the text they were decoded with.
void BusMonitorModel::retranslate() {
    m_sentText = t("Monitor_Sent");
    m_receivedText = t("Monitor_Received");
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount_ - 1);
    if (m_count > 0)
        Q_EMIT dataChanged(index(0, directionColumn), index(m_count - 1, directionColumn), {Qt::DisplayRole});
}

void BusMonitorModel::setPaused(bool paused) {
    if (paused)
        flush();  // what came before the pause is still shown
    m_paused = paused;
}

void BusMonitorModel::clear() {
    beginResetModel();
    // Datagrams still waiting go too, or the next flush would bring back traffic from before the
    // clear.
    m_pending.clear();
    m_timer.stop();
    // Swapping with an empty vector gives the memory back, which vector::clear() would not do; the
    // next flush allocates the ring again.
    std::vector<Row>().swap(m_ring);
    m_head = 0;
    m_count = 0;
    endResetModel();
}

// Row 0 is the oldest. There is no range check: i must be at least 0 and below m_count, since with
// an empty ring there is no slot to return.
const BusMonitorModel::Row &BusMonitorModel::row(int i) const {
    return m_ring[static_cast<std::size_t>((m_head + i) % m_capacity)];
}

int BusMonitorModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

int BusMonitorModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant BusMonitorModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_count)
        return {};
    const Row &r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case timeColumn: return QString::number(r.timeMs);
        case directionColumn: return r.sent ? m_sentText : m_receivedText;
        case peerColumn: return r.peer;
        case portColumn: return QString::number(r.port);
        case bytesColumn: return r.shownBytes;
        case meaningColumn: return r.meaning;
        default: return {};
        }
    case Qt::ToolTipRole:
        if (index.column() == bytesColumn)
            return Kest::byteListToHexString(r.bytes);
        if (index.column() == meaningColumn)
            return r.meaning;
        return {};
    case Qt::ForegroundRole:
        // An undecoded datagram takes the warning colour whichever way it went.
        if (r.meaning.startsWith(DaliDecode::kUnknown))
            return m_unknownColor;
        return r.sent ? m_sentColor : m_receivedColor;
    case Qt::FontRole:
        if (index.column() == bytesColumn)
            return m_fixedFont;
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == timeColumn || index.column() == portColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant BusMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case timeColumn: return t("Monitor_Time_ms");
    case directionColumn: return t("Monitor_Direction");
    case peerColumn: return t("Monitor_Peer");
    case portColumn: return t("Monitor_Port");
    case bytesColumn: return t("Monitor_Bytes");
    case meaningColumn: return t("Monitor_Meaning");
    default: return {};
    }
}

// Not translated, so the CSV file reads the same in every language.
QString BusMonitorModel::directionText(bool sent) { return sent ? QStringLiteral("sent") : QStringLiteral("received"); }

QString BusMonitorModel::csvField(const QString &text) { return Kest::csvField(text); }

QString BusMonitorModel::csvHeader() { return QStringLiteral("time_ms,direction,peer,port,bytes,meaning"); }

// i is a row of this model, not of a sorted or filtered view on it. The bytes are written in full,
// unlike the shortened text in the table.
QString BusMonitorModel::csvLine(int i) const {
    const Row &r = row(i);
    const QStringList fields{QString::number(r.timeMs), directionText(r.sent), r.peer, QString::number(r.port),
                             Kest::byteListToHexString(r.bytes), r.meaning};
    QStringList out;
    for (const QString &f : fields)
        out << csvField(f);
    return out.join(QLatin1Char(','));
}
