/*
 * Reads the state of the gear on chosen lines of a gateway and renders it as CSV, JSON rows or
 * HTML. read() fetches the device lists first, then asks one gear after another through
 * readGear(), and the renderers work only on the finished report without touching the bus. The
 * answered flag decides what they show: when it is false, the values are left blank, null or
 * replaced by a remark, while address, type and health still appear. A negative level means
 * colliding answers and 255 means no value is set; each renderer has its own way of showing them.
 */
#include "core/dali_line_report.h"

#include "core/dali_gw_flash_utils.h"
#include "kest/dali_percent_levels.h"
#include "kest/kest.h"
#include "kest/kest_file.h"
#include "kest/kest_udp_dali.h"

#include "core/dali_gear_params.h"

#include <exception>

namespace {

// Colour value selectors of QUERY COLOUR VALUE (device type 8).
constexpr int kPhysicalCoolest = 129;
constexpr int kPhysicalWarmest = 131;

// One 16-bit colour value through DTR0/DTR1, as the colour temperature read does it.
QCoro::Task<int> colourValue(KestUdpDali &udp, int port, int sa, int selector) {
    // The order matters: the selector must be in DTR0 before the query, and enabling device type 8
    // applies only to the command that follows it, so nothing may be sent between the two.
    co_await udp.storeDtr(port, selector);
    co_await udp.enableDT8(port);
    co_await udp.queryColorValue(port, sa);
    // The gear leaves the 16-bit result in its registers, high byte in DTR1 and low byte in DTR0.
    // With DTR1 = 1 and DTR0 = 114 the value is 1 * 256 + 114 = 370. If either read is negative
    // there is no usable value, and -1 is returned.
    const int dtr0 = co_await udp.queryContentDtr(port, sa);
    const int dtr1 = co_await udp.queryContentDtr1(port, sa);
    if (dtr0 < 0 || dtr1 < 0)
        co_return -1;
    co_return dtr1 * 256 + dtr0;
}

// Returns a report in every handled case; a gear that is silent, or stops answering midway, comes
// back with answered false. Health is queried first and kept in each of these results, so the
// renderers can show it even for a gear without values.
QCoro::Task<DaliGearReport> readGear(KestUdpDali &udp, ControlGear gear) {
    DaliGearReport r;
    r.gear = gear;
    const int port = gear.daliPort;
    const int sa = gear.shortAddr;
    r.health = co_await DaliGearHealth::query(udp, port, sa);
    if (r.health.state == DaliGearHealth::State::notAnswering)
        co_return r;
    // This second check spares a gear that does not confirm its presence the long series of
    // queries below.
    const bool present = co_await udp.queryControlGear(port, sa);
    if (!present)
        co_return r;
    try {
        r.actualLevel = co_await udp.queryActualLevel(port, sa);
        const DaliGearParams::Values params = co_await DaliGearParams::read(udp, port, sa);
        r.maxLevel = params[DaliGearParams::MaxLevel];
        r.minLevel = params[DaliGearParams::MinLevel];
        r.powerOnLevel = params[DaliGearParams::PowerOnLevel];
        r.failureLevel = params[DaliGearParams::FailureLevel];
        r.fade = DaliFade{params[DaliGearParams::FadeTime], params[DaliGearParams::FadeRate]};
        const int low = co_await udp.queryGroup0to7(port, sa);
        const int high = co_await udp.queryGroup8to15(port, sa);
        // Bit g stands for group g. A low byte of 5 and a high byte of 2 give 5 | 512 = 517, which
        // is groups 0, 2 and 9.
        r.groups = (low < 0 ? 0 : low) | ((high < 0 ? 0 : high) << 8);
        for (int scene = 0; scene < 16; ++scene) {
            const int level = co_await udp.queryScene(port, scene, sa);
            // Levels are appended in scene order, so the index in sceneLevels is the scene number;
            // the CSV columns and the HTML labels depend on that.
            r.sceneLevels << level;
        }
        // Only colour gear is asked for these values; the renderers test isColourGear() again and
        // leave the fields empty for other gear.
        if (r.isColourGear()) {
            r.colourTemperature = co_await udp.queryColorValueByDtr(port, sa);
            r.physicalCoolest = co_await colourValue(udp, port, sa, kPhysicalCoolest);
            r.physicalWarmest = co_await colourValue(udp, port, sa, kPhysicalWarmest);
        }
        // Set last, so that it is true only when each read above has returned without throwing.
        r.answered = true;
    } catch (const std::exception &e) {
        // It answered the presence query but not all of the rest: list it as not answering rather
        // than with half its values.
        Kest::log(QStringLiteral("Report: gear %1 on port %2 stopped answering: %3")
                      .arg(sa)
                      .arg(port)
                      .arg(QString::fromUtf8(e.what())));
        // A fresh object drops whatever was already read into r, such as levels or the first few
        // scenes; only the gear record and its health are carried over.
        DaliGearReport silent;
        silent.gear = gear;
        silent.health = r.health;
        co_return silent;
    }
    co_return r;
}

// Keeps 255 as a plain number, unlike levelCell(), so the CSV shows the raw value. Colour values
// pass through here as well, where -1 from colourValue() also reads as "collision".
QString levelText(int v) {
    if (v < 0)
        return QStringLiteral("collision");
    return QString::number(v);
}

// Lists the numbers of the set bits with blanks between them: 517 gives "0 2 9", and 0 gives an
// empty text.
QString groupsText(int groups) {
    QStringList out;
    for (int g = 0; g < 16; ++g)
        if (groups & (1 << g))
            out << QString::number(g);
    return out.join(QLatin1Char(' '));
}

QString percentText(int level) {
    // The range check also guards the table index below; 255 and negative values have no
    // percentage.
    if (level < 0 || level > 254)
        return {};
    const double p = daliPercentLevels[static_cast<std::size_t>(level)];
    // A whole percentage is written without decimals and others with one, so 100.0 becomes "100%"
    // and 50.53 becomes "50.5%".
    return QString::number(p, 'f', p == static_cast<int>(p) ? 0 : 1) + QLatin1Char('%');
}

// "254 (100%)", "–" for the mask, "collision" for two answers at once.
QString levelCell(int v) {
    if (v == 255)
        return QStringLiteral("\u2013");
    if (v < 0)
        return QStringLiteral("collision");
    return QStringLiteral("%1 (%2)").arg(v).arg(percentText(v));
}

// Mirek is one million divided by kelvin, so 250 gives 4000 K and 370 gives 2703 K after rounding.
// Zero and negative values are caught before the division, and 65535, the 16-bit mask, is shown as
// a dash.
QString kelvinText(int mirek) {
    if (mirek <= 0 || mirek >= 65535)
        return QStringLiteral("\u2013");
    return QStringLiteral("%1 K").arg(qRound(1000000.0 / mirek));
}

} // namespace

QCoro::Task<DaliGwReport> DaliGwReport::read(KestUdpDali &udp, DaliGwInfo gw, QList<int> ports, Progress onProgress) {
    DaliGwReport report;
    report.gw = gw;
    report.madeAt = QDateTime::currentDateTime();
    report.firmwareVersion = co_await udp.readFirmwareVersion();
    // The lists are read for all ports before any gear is asked, because the progress callback
    // needs the total from its first call. Entry i of lists belongs to ports[i], so both must grow
    // in the same order.
    QList<QList<ControlGear>> lists;
    int total = 0;
    for (int port : ports) {
        const QList<ControlGear> list = co_await DaliGwFlashUtils::readControlGearListFromFlash(udp, port);
        lists << list;
        total += static_cast<int>(list.size());
    }
    int done = 0;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        DaliLineReport line;
        line.port = ports[i];
        // The gear is copied on purpose, since its port is overwritten below while the list stays
        // as read.
        for (ControlGear gear : lists[i]) {
            // The table's own port decides where the gear is asked, whatever its record says.
            gear.daliPort = line.port;
            // Called before the gear is read, so done counts the finished gear while the text
            // names the one about to be asked. With lines of 3 and 2 gear, the first gear of the
            // second line is announced as 1 of 2 with done = 3 and total = 5.
            if (onProgress)
                onProgress(QStringLiteral("DALI line %1: gear %2 of %3 (short address %4)")
                               .arg(line.port + 1)
                               .arg(line.gear.size() + 1)
                               .arg(lists[i].size())
                               .arg(gear.shortAddr),
                           done, total);
            const DaliGearReport r = co_await readGear(udp, gear);
            line.gear << r;
            ++done;
        }
        report.lines << line;
    }
    // This closing call brings the progress to its end, and it is also made when the lists are
    // empty.
    if (onProgress)
        onProgress(QStringLiteral("done"), total, total);
    co_return report;
}

// The column order is a contract with toCsv(), which fills its rows by position: 13 leading
// columns, 16 scenes, 3 colour values and health last, 33 in all. A new column needs its value at
// the same place there, in the answered branch.
QStringList DaliGwReport::csvHeader() {
    QStringList h = {QStringLiteral("port"),          QStringLiteral("short_address"),  QStringLiteral("random_address"),
                     QStringLiteral("device_type"),   QStringLiteral("status"),         QStringLiteral("actual_level"),
                     QStringLiteral("max_level"),     QStringLiteral("min_level"),      QStringLiteral("power_on_level"),
                     QStringLiteral("failure_level"), QStringLiteral("fade_time"),      QStringLiteral("fade_rate"),
                     QStringLiteral("groups")};
    for (int s = 0; s < 16; ++s)
        h << QStringLiteral("scene_%1").arg(s);
    h << QStringLiteral("colour_temperature_mirek") << QStringLiteral("physical_coolest_mirek")
      << QStringLiteral("physical_warmest_mirek") << QStringLiteral("health");
    return h;
}

// Writes one row for each gear under a single header row; a line without gear adds nothing, and
// its port appears only in the rows of its gear.
QByteArray DaliGwReport::toCsv() const {
    QStringList rows;
    rows << csvHeader().join(QLatin1Char(','));
    for (const DaliLineReport &line : lines) {
        for (const DaliGearReport &r : line.gear) {
            QStringList f = {QString::number(line.port), QString::number(r.gear.shortAddr),
                             KestUdpDali::getAddrHMLString(r.gear.addrHML), QString::number(r.gear.devType),
                             r.answered ? QStringLiteral("ok") : QStringLiteral("no answer")};
            if (r.answered) {
                f << levelText(r.actualLevel) << levelText(r.maxLevel) << levelText(r.minLevel)
                  << levelText(r.powerOnLevel) << levelText(r.failureLevel) << QString::number(r.fade.fadeTime)
                  << QString::number(r.fade.fadeRate) << groupsText(r.groups);
                for (int level : r.sceneLevels)
                    f << levelText(level);
                if (r.isColourGear())
                    f << levelText(r.colourTemperature) << levelText(r.physicalCoolest)
                      << levelText(r.physicalWarmest);
                else
                    f << QString() << QString() << QString();
            } else {
                // Pads a silent gear up to the health column. The row holds 5 fields at this
                // point, so 27 blanks bring it to 32 and health becomes the 33rd. The start index
                // is taken once, so the growing list does not shorten the loop.
                for (qsizetype i = f.size(); i < csvHeader().size() - 1; ++i)
                    f << QString();
            }
            f << DaliGearHealth::id(r.health.state);
            // Quoting is done in one place after the row is complete, so the code above can append
            // raw text; it has to happen before the join, or separators inside a field could no
            // longer be told apart.
            for (QString &field : f)
                field = Kest::csvField(field);
            rows << f.join(QLatin1Char(','));
        }
    }
    return (rows.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QList<nlohmann::ordered_json> DaliGwReport::toJsonRows() const {
    using Json = nlohmann::ordered_json;
    // A level is a number or the string "collision", so readers of the JSON must accept both
    // types. The value 255 stays a number.
    const auto level = [](int v) { return v < 0 ? Json("collision") : Json(v); };
    QList<Json> rows;
    for (const DaliLineReport &line : lines) {
        for (const DaliGearReport &r : line.gear) {
            Json row = Json::object();
            row["port"] = line.port;
            row["shortAddress"] = r.gear.shortAddr;
            row["randomAddress"] = KestUdpDali::getAddrHMLString(r.gear.addrHML).toStdString();
            row["deviceType"] = r.gear.devType;
            row["answered"] = r.answered;
            // Colour values need both conditions; otherwise they become null, which is what a
            // default Json() holds. The keys are still written, so each row has the same set of
            // keys.
            const bool colour = r.answered && r.isColourGear();
            row["actualLevel"] = r.answered ? level(r.actualLevel) : Json();
            row["maxLevel"] = r.answered ? level(r.maxLevel) : Json();
            row["minLevel"] = r.answered ? level(r.minLevel) : Json();
            row["powerOnLevel"] = r.answered ? level(r.powerOnLevel) : Json();
            row["failureLevel"] = r.answered ? level(r.failureLevel) : Json();
            row["fadeTime"] = r.answered ? Json(r.fade.fadeTime) : Json();
            row["fadeRate"] = r.answered ? Json(r.fade.fadeRate) : Json();
            // Starting from an explicit array makes a gear in no group give [] and not null; null
            // is kept for a gear that did not answer.
            Json groups = Json::array();
            for (int g = 0; g < 16; ++g)
                if (r.groups & (1 << g))
                    groups.push_back(g);
            row["groups"] = r.answered ? groups : Json();
            Json scenes = Json::array();
            for (int v : r.sceneLevels)
                scenes.push_back(level(v));
            row["sceneLevels"] = r.answered ? scenes : Json();
            row["colourTemperatureMirek"] = colour ? level(r.colourTemperature) : Json();
            row["physicalCoolestMirek"] = colour ? level(r.physicalCoolest) : Json();
            row["physicalWarmestMirek"] = colour ? level(r.physicalWarmest) : Json();
            row["health"] = DaliGearHealth::id(r.health.state).toStdString();
            // The status byte depends on the health reading and not on answered, so a gear that
            // stopped answering midway can still show it.
            row["statusByte"] = r.health.statusByte < 0 ? Json() : Json(r.health.statusByte);
            rows << row;
        }
    }
    return rows;
}

QString DaliGwReport::toHtml() const {
    const auto esc = [](const QString &s) { return s.toHtmlEscaped(); };
    QString h;
    h += QStringLiteral("<html><body style=\"font-family: 'DejaVu Sans', sans-serif; font-size: 8pt;\">");
    h += QStringLiteral("<h1 style=\"font-size: 16pt;\">DALI handover report: %1</h1>").arg(esc(gw.name));
    // All five texts go in with one arg() call, which replaces the markers in a single pass. With
    // chained calls, a gateway name containing "%2" would be taken for a marker.
    h += QStringLiteral("<p>Gateway <b>%1</b> &nbsp;&middot;&nbsp; IP %2 &nbsp;&middot;&nbsp; MAC %3 "
                        "&nbsp;&middot;&nbsp; Firmware %4 &nbsp;&middot;&nbsp; Date %5</p>")
             .arg(esc(gw.name), esc(gw.ip), esc(gw.mac), esc(firmwareVersion),
                  esc(madeAt.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    const QStringList head = {QStringLiteral("Short address"), QStringLiteral("Random address"),
                              QStringLiteral("Device type"),   QStringLiteral("Health"),
                              QStringLiteral("Actual"),
                              QStringLiteral("Max"),           QStringLiteral("Min"),
                              QStringLiteral("Power on"),      QStringLiteral("Failure"),
                              QStringLiteral("Fade time / rate"), QStringLiteral("Groups"),
                              QStringLiteral("Scenes"),        QStringLiteral("Colour temperature")};
    for (const DaliLineReport &line : lines) {
        int silent = 0;
        int faults = 0;
        for (const DaliGearReport &r : line.gear) {
            // A silent gear is counted only as not answering, never also as a fault, so the two
            // numbers in the heading do not overlap.
            silent += r.answered ? 0 : 1;
            faults += r.answered && DaliGearHealth::isFault(r.health.state) ? 1 : 0;
        }
        h += QStringLiteral("<h2 style=\"font-size: 12pt;\">DALI line %1 (port %2): %3 control gear%4</h2>")
                 .arg(line.port + 1)
                 .arg(line.port)
                 .arg(line.gear.size())
                 .arg((silent ? QStringLiteral(", %1 not answering").arg(silent) : QString()) +
                      (faults ? QStringLiteral(", %1 with a fault").arg(faults) : QString()));
        if (line.gear.isEmpty()) {
            h += QStringLiteral("<p>The device list of this line is empty.</p>");
            continue;
        }
        h += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><thead><tr>");
        for (const QString &c : head)
            h += QStringLiteral("<th bgcolor=\"#e0e0e0\">%1</th>").arg(esc(c));
        h += QStringLiteral("</tr></thead>");
        for (const DaliGearReport &r : line.gear) {
            // Cells are joined, not formatted with arg(): a value such as "100%" must stay as it is.
            const auto td = [](const QString &text, bool centred = false) {
                // The text goes in as HTML without escaping, so callers escape plain text
                // themselves and may pass markup such as the bold short address.
                return (centred ? QStringLiteral("<td align=\"center\">") : QStringLiteral("<td>")) + text +
                       QStringLiteral("</td>");
            };
            h += QStringLiteral("<tr>") + td(QStringLiteral("<b>") + QString::number(r.gear.shortAddr) + QStringLiteral("</b>"), true) +
                 td(KestUdpDali::getAddrHMLString(r.gear.addrHML)) + td(QString::number(r.gear.devType), true);
            const QString health = DaliGearHealth::words(r.health.state);
            h += td(DaliGearHealth::isFault(r.health.state) ? QStringLiteral("<b>") + esc(health) + QStringLiteral("</b>")
                                                            : esc(health));
            if (!r.answered) {
                // The remark spans what is left after the four cells already written: 13 headings
                // - 4 = 9. The answered branch must add the same number of cells, so a new heading
                // needs a new cell there.
                h += QStringLiteral("<td colspan=\"") + QString::number(head.size() - 4) +
                     QStringLiteral("\"><i>does not answer</i></td></tr>");
                continue;
            }
            QStringList scenes;
            // Scenes at 255 are not programmed and are left out, so the label has to carry the
            // scene number: level 254 at index 3 is shown as "S3: 254". A collision is listed too.
            for (qsizetype s = 0; s < r.sceneLevels.size(); ++s)
                if (r.sceneLevels[s] != 255)
                    scenes << QStringLiteral("S") + QString::number(s) + QStringLiteral(": ") + levelText(r.sceneLevels[s]);
            // Built from numbers and fixed words, with its own line break tag, so it goes into the
            // cell unescaped. For 250 mirek it begins "4000 K (250 mirek)".
            const QString colour = r.isColourGear()
                                       ? kelvinText(r.colourTemperature) + QStringLiteral(" (") +
                                             levelText(r.colourTemperature) + QStringLiteral(" mirek)<br>physical ") +
                                             levelText(r.physicalCoolest) + QStringLiteral(" to ") +
                                             levelText(r.physicalWarmest) + QStringLiteral(" mirek")
                                       : QStringLiteral("\u2013");
            h += td(levelCell(r.actualLevel)) + td(levelCell(r.maxLevel)) + td(levelCell(r.minLevel)) +
                 td(levelCell(r.powerOnLevel)) + td(levelCell(r.failureLevel)) +
                 td(QString::number(r.fade.fadeTime) + QStringLiteral(" / ") + QString::number(r.fade.fadeRate), true) +
                 td(r.groups ? esc(groupsText(r.groups)) : QStringLiteral("\u2013")) +
                 td(scenes.isEmpty() ? QStringLiteral("\u2013") : esc(scenes.join(QStringLiteral(", ")))) + td(colour) +
                 QStringLiteral("</tr>");
        }
        h += QStringLiteral("</table>");
    }
    h += QStringLiteral("</body></html>");
    return h;
}

void DaliGwReport::saveWhole(const QString &path, const QByteArray &bytes) { KestFile::writeWhole(path, bytes); }

// The CSV is rendered completely in memory before the file is touched, so an error while rendering
// leaves an existing file as it was.
void DaliGwReport::writeCsv(const QString &path) const { saveWhole(path, toCsv()); }

