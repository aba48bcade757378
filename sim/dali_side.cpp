/*
 * Emulates the DALI side of a gateway at datagram level. handle() checks the common header and
 * picks a path by the family byte: a raw frame for one of the two lines, or a search step or
 * datagram to be recorded; the returned list holds the replies, and an empty list means silence.
 * Options, lines and the one random generator live together in Impl, so the same seed, gear and
 * input give the same addresses. The rest turns command line arguments into the Options that build
 * the gear: addOptions() has to run before the parser reads the arguments, optionsFrom() after.
 */
#include "sim/dali_side.h"

#include "sim/dali_gear.h"
#include "sim/dali_line.h"

#include <QCommandLineParser>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <array>

namespace gwsim {

namespace {

constexpr quint8 prefix0 = 195, prefix1 = 112;
constexpr quint8 daliFamily = 0, zelFamily = 36;
constexpr quint8 kindTwoByte = 134, kindThreeByte = 133, kindOneByte = 136, kindStatus = 135;
constexpr quint8 collisionStatus = 16;
constexpr quint8 fastStepCode = 144, fastStepRequest = 33, fastStepAnswer = 35;
// Limits the counts given as options. It is above the 64 short addresses of a line, so a line can
// hold more gear than can be addressed singly.
constexpr int maxGearPerLine = 200;

// The cast keeps bytes above 127 from turning negative where char is signed. The index is not
// checked here, so callers test the size first.
quint8 byteAt(const QByteArray &b, int i) {
    return quint8(b[i]);
}

// Takes ints so that constants, ports and status codes mix without narrowing errors; each value is
// cut to its low 8 bits.
QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    out.reserve(int(list.size()));
    for (int v : list)
        out.append(char(quint8(v)));
    return out;
}

} // namespace

// Both lines keep a pointer to random, so an Impl must stay at one address for its whole life and
// must not be copied. random is declared before lines and therefore outlives them.
struct DaliSide::Impl {
    Options options;
    DaliRandom random;
    std::array<DaliLine, 2> lines;
    QList<ZelRecord> zel;

    explicit Impl(const Options &o)
        : options(o), random(o.seed), lines{DaliLine(0, &random), DaliLine(1, &random)} {
        for (DaliLine &l : lines) {
            l.setPassIdenticalAnswers(o.passIdenticalAnswers);
            l.setKeepRandomAddresses(o.keepRandomAddresses);
        }
        // Explicit random addresses first, so drawn ones can stay clear of them.
        QSet<quint32> taken[2];
        // Addresses are kept apart within a port only; the same one may occur on both ports.
        // Explicit addresses are taken as given, even when two gear share one.
        for (int p = 0; p < 2; ++p)
            for (const GearSpec &g : o.gear[p])
                if (g.randomAddress >= 0)
                    taken[p].insert(quint32(g.randomAddress) & 0xFFFFFF);
        // Draws run through port 0 and then port 1 in gear order, which fixes who gets which
        // number for a seed. Gear with an explicit address draw nothing, so giving one an address
        // moves the drawn addresses of the gear after it.
        for (int p = 0; p < 2; ++p)
            for (const GearSpec &g : o.gear[p]) {
                quint32 ra;
                if (g.randomAddress >= 0) {
                    ra = quint32(g.randomAddress) & 0xFFFFFF;
                } else {
                    // Drawn addresses join the set as well, so a later draw cannot repeat an
                    // earlier one on this port.
                    do
                        ra = random.nextAddress();
                    while (taken[p].contains(ra));
                    taken[p].insert(ra);
                }
                lines[p].addGear(DaliGear(g, ra));
            }
    }

    // Layout: two prefix bytes, family, kind, port, then the frame. 195,112,0,134,1,255,5 is the
    // two-byte frame 255,5 for port 1. A datagram that does not fit this is dropped before it
    // reaches a line, so it leaves no record and breaks no pair.
    QList<QByteArray> dali(const QByteArray &dg, qint64 nowMs) {
        if (dg.size() < 5)
            return {};
        const quint8 kind = byteAt(dg, 3);
        const quint8 port = byteAt(dg, 4);
        int frameLength;
        // The kind fixes the frame length, and the size check below demands exactly that many
        // bytes. One- and three-byte frames are passed on too, because the line records them and
        // lets them break a pair.
        switch (kind) {
        case kindTwoByte: frameLength = 2; break;
        case kindThreeByte: frameLength = 3; break;
        case kindOneByte: frameLength = 1; break;
        default: return {};
        }
        if (port > 1 || dg.size() != 5 + frameLength)
            return {};
        const DaliBackward back = lines[port].forward(dg.mid(5), nowMs);
        switch (back.kind) {
        case DaliBackward::Kind::Value:
            return {bytes({prefix0, prefix1, daliFamily, kindTwoByte, port, back.value})};
        case DaliBackward::Kind::Collision:
            return {bytes({prefix0, prefix1, daliFamily, kindStatus, port, collisionStatus})};
        case DaliBackward::Kind::None:
            break;
        }
        // This also covers the first frame of a send-twice pair and direct levels, since neither
        // yields an answer.
        if (options.noAnswerStatus)
            return {bytes({prefix0, prefix1, daliFamily, kindStatus, port, options.noAnswerStatusCode})};
        return {};
    }

    QList<QByteArray> zelFamilyDatagram(const QByteArray &dg, qint64 nowMs) {
        // A search step has 9 bytes, with the address in the last three, high byte first: 12h,
        // 34h, 56h give 123456h.
        if (dg.size() == 9 && byteAt(dg, 3) == fastStepCode && byteAt(dg, 5) == fastStepRequest) {
            const quint8 port = byteAt(dg, 4);
            // With the step switched off the datagram is met with silence and nothing goes on the
            // line, so the sender can tell it only by the missing reply.
            if (!options.fastSearchStep || port > 1)
                return {};
            const quint32 address = quint32(byteAt(dg, 6)) << 16 | quint32(byteAt(dg, 7)) << 8 | byteAt(dg, 8);
            const bool any = lines[port].fastSearchStep(address, nowMs);
            // Unlike a raw COMPARE frame, the step is answered even when no gear matched: 255 for
            // at least one answer, 0 for none.
            return {bytes({prefix0, prefix1, zelFamily, fastStepCode, port, fastStepAnswer, any ? 255 : 0})};
        }
        // These datagrams are stored whole with their time and get no reply. The list grows until
        // clearRecords() empties it.
        if (dg.size() >= 5 && byteAt(dg, 3) == 128 && byteAt(dg, 4) == 0)
            zel.append(ZelRecord{nowMs, dg});
        return {};
    }
};

DaliSide::DaliSide() : DaliSide(defaultOptions()) {}
DaliSide::DaliSide(const Options &options) : d(std::make_unique<Impl>(options)) {}
// Defined here because destroying the owned Impl needs its complete type, which only this file
// has.
DaliSide::~DaliSide() = default;

// The size check covers the four header bytes; each family path checks the rest of the length
// itself. A foreign prefix or unknown family gets no reply.
QList<QByteArray> DaliSide::handle(const QByteArray &datagram, qint64 nowMs) {
    if (datagram.size() < 4 || byteAt(datagram, 0) != prefix0 || byteAt(datagram, 1) != prefix1)
        return {};
    if (byteAt(datagram, 2) == daliFamily)
        return d->dali(datagram, nowMs);
    if (byteAt(datagram, 2) == zelFamily)
        return d->zelFamilyDatagram(datagram, nowMs);
    return {};
}

// Any port other than 1 means port 0, so the array index stays in range. The datagram paths are
// stricter and drop ports above 1.
DaliLine &DaliSide::line(int port) { return d->lines[port == 1 ? 1 : 0]; }
const DaliLine &DaliSide::line(int port) const { return d->lines[port == 1 ? 1 : 0]; }
// The index must be below gearCount(port). The reference points into the line's list, so do not
// keep it across addGear() or removeGear().
DaliGear &DaliSide::gear(int port, int index) { return line(port).gear(index); }
const DaliGear &DaliSide::gear(int port, int index) const { return line(port).gear(index); }
int DaliSide::gearCount(int port) const { return line(port).gearCount(); }

// Without an explicit address the gear takes the next number of the shared generator, which shifts
// the numbers that later RANDOMISE commands draw.
int DaliSide::addGear(int port, const GearSpec &setup) {
    const quint32 ra = setup.randomAddress >= 0 ? quint32(setup.randomAddress) : d->random.nextAddress();
    return line(port).addGear(DaliGear(setup, ra));
}

void DaliSide::removeGear(int port, int index) { line(port).removeGear(index); }
// Only the low 24 bits are kept: 1123456h becomes 123456h.
void DaliSide::setRandomAddress(int port, int index, quint32 ra) { gear(port, index).randomAddress = ra & 0xFFFFFF; }
void DaliSide::setShortAddress(int port, int index, int sa) {
    // Values outside 0..63 remove the address, so 64 and -1 both leave the gear without one.
    // Nothing stops two gear from holding the same address.
    gear(port, index).shortAddress = sa >= 0 && sa <= 63 ? sa : -1;
}
void DaliSide::setFastSearchStep(bool on) { d->options.fastSearchStep = on; }
// The lines hold their own copy of this setting, so it has to be passed on as well as stored. The
// fast step and no-answer settings are read from the options for each datagram and need no such
// step.
void DaliSide::setPassIdenticalAnswers(bool on) {
    d->options.passIdenticalAnswers = on;
    for (DaliLine &l : d->lines)
        l.setPassIdenticalAnswers(on);
}
void DaliSide::setNoAnswerStatus(bool on, int code) {
    d->options.noAnswerStatus = on;
    d->options.noAnswerStatusCode = code;
}
void DaliSide::setKeepRandomAddresses(bool on) {
    d->options.keepRandomAddresses = on;
    for (DaliLine &l : d->lines)
        l.setKeepRandomAddresses(on);
}
// The reference shows the live list: later datagrams extend it and clearRecords() empties it, so
// copy it to keep a snapshot.
const QList<DaliSide::ZelRecord> &DaliSide::zelRecord() const { return d->zel; }
// Empties the records only. Gear state, a waiting send-twice frame, the enabled device type and
// the position in the random sequence stay, so this is no restart.
void DaliSide::clearRecords() {
    for (DaliLine &l : d->lines)
        l.clearRecord();
    d->zel.clear();
}

QStringList DaliSide::describeGear() const {
    QStringList out;
    for (const DaliLine &l : d->lines)
        for (int i = 0; i < l.gearCount(); ++i) {
            const DaliGear &g = l.gear(i);
            QStringList types;
            for (int t : g.deviceTypes)
                types << QString::number(t);
            // Each part begins with its own comma, so the text can follow the device types
            // directly and is empty for healthy gear.
            QString health;
            if (g.lampFailure)
                health += QStringLiteral(", lamp failure");
            if (g.controlGearFailure)
                health += QStringLiteral(", control gear failure");
            if (g.resetState)
                health += QStringLiteral(", reset state");
            if (g.ignoresGroupChanges)
                health += QStringLiteral(", takes no group change");
            // The inner arg() pads the address to six hex digits before toUpper(), so 1ABCh is
            // shown as 001ABC. The values are those of the moment, including changes made by
            // commands since the start.
            out << QStringLiteral("DALI port %1 gear %2: random address %3, short address %4, device types %5%6")
                       .arg(l.port())
                       .arg(i)
                       .arg(QStringLiteral("%1").arg(g.randomAddress, 6, 16, QLatin1Char('0')).toUpper())
                       .arg(g.shortAddress < 0 ? QStringLiteral("none") : QString::number(g.shortAddress))
                       .arg(types.isEmpty() ? QStringLiteral("none") : types.join(QLatin1Char('+')))
                       .arg(health);
        }
    return out;
}

// ---- program options ----

namespace {

// The names lack the leading dashes, as the parser expects them; the error messages add these.
const QString optGear0 = QStringLiteral("gear0");
const QString optGear1 = QStringLiteral("gear1");
const QString optDt8 = QStringLiteral("dt8");
const QString optTypes = QStringLiteral("types");
const QString optSeed = QStringLiteral("seed");
const QString optRandom = QStringLiteral("random");
const QString optKeepRandom = QStringLiteral("keep-random");
const QString optShort = QStringLiteral("short");
const QString optAddressed = QStringLiteral("addressed");
const QString optNoFastStep = QStringLiteral("no-fast-step");
const QString optPassIdentical = QStringLiteral("pass-identical");
const QString optNoAnswerStatus = QStringLiteral("no-answer-status");
const QString optLampFailure = QStringLiteral("lamp-failure");
const QString optGearFailure = QStringLiteral("gear-failure");
const QString optResetState = QStringLiteral("reset-state");
const QString optIgnoreGroups = QStringLiteral("ignore-groups");

// Used by the help text, optionsFrom() and defaultOptions() alike, so the three agree on the
// counts.
constexpr int defaultGear0 = 4, defaultGear1 = 2;

// "P:I" naming gear I of DALI port P.
bool parseGearRef(const QString &text, const DaliSide::Options &o, int &port, int &index, QString &error) {
    // The pattern admits only ports 0 and 1 and at most three digits, so neither toInt() can fail
    // and the port can index o.gear directly.
    static const QRegularExpression re(QStringLiteral("^([01]):(\\d{1,3})$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) {
        error = QStringLiteral("\"%1\" is not a gear reference PORT:INDEX").arg(text);
        return false;
    }
    port = m.captured(1).toInt();
    index = m.captured(2).toInt();
    // The gear lists must already have their final size. With 4 gear on port 0, 0:3 is accepted
    // and 0:4 refused.
    if (index >= o.gear[port].size()) {
        error = QStringLiteral("gear %1 does not exist: DALI port %2 has %3 gear")
                    .arg(text.trimmed())
                    .arg(port)
                    .arg(o.gear[port].size());
        return false;
    }
    return true;
}

// Splits "P:I=V,P:I=V" and hands each gear and value text to apply.
template <typename Apply>
bool forEachAssignment(const QString &list, const QString &option, const DaliSide::Options &o, QString &error,
                       Apply apply) {
    // Empty items are skipped, so a trailing comma does no harm and an empty list succeeds without
    // calling apply.
    for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int eq = item.indexOf(QLatin1Char('='));
        int port = 0, index = 0;
        if (eq < 0) {
            error = QStringLiteral("--%1: \"%2\" needs the form PORT:INDEX=VALUE").arg(option, item);
            return false;
        }
        if (!parseGearRef(item.left(eq), o, port, index, error)) {
            error = QStringLiteral("--%1: %2").arg(option, error);
            return false;
        }
        // apply returns false for a value it refuses and may set its own error text. The general
        // message is filled in only when error is empty, so error must be empty on entry or an old
        // text would be reported.
        if (!apply(port, index, item.mid(eq + 1).trimmed())) {
            if (error.isEmpty())
                error = QStringLiteral("--%1: bad value in \"%2\"").arg(option, item);
            return false;
        }
    }
    return true;
}

} // namespace

// Options listed with a value name expect an argument; the others are plain switches that
// optionsFrom() only tests with isSet().
void DaliSide::addOptions(QCommandLineParser &parser) {
    parser.addOptions({
        {optGear0, QStringLiteral("Number of control gear on DALI port 0 (default %1).").arg(defaultGear0),
         QStringLiteral("N")},
        {optGear1, QStringLiteral("Number of control gear on DALI port 1 (default %1).").arg(defaultGear1),
         QStringLiteral("N")},
        {optDt8,
         QStringLiteral("Which gear are device type 8 (colour temperature): all, none, odd, even or a list "
                        "PORT:INDEX,... (default odd: gear 1, 3, ... of each port)."),
         QStringLiteral("WHICH")},
        {optTypes,
         QStringLiteral("Device types of single gear, overriding --dt8: PORT:INDEX=T+T,... (none for the base "
                        "type only), e.g. 0:2=6+8."),
         QStringLiteral("LIST")},
        {optSeed,
         QStringLiteral("Seed of the random addresses and of RANDOMISE (default 1); \"time\" for a new seed "
                        "each run."),
         QStringLiteral("N")},
        {optRandom, QStringLiteral("Explicit random addresses, 24-bit hex: PORT:INDEX=HHMMLL,..."),
         QStringLiteral("LIST")},
        {optKeepRandom, QStringLiteral("RANDOMISE keeps every gear's random address (fixed addresses).")},
        {optShort, QStringLiteral("Pre-assigned short addresses: PORT:INDEX=A,... (A 0..63)."),
         QStringLiteral("LIST")},
        {optAddressed, QStringLiteral("Give every gear its index as short address (gear 0..63).")},
        {optNoFastStep, QStringLiteral("The gateway lacks the fast search step (it does not answer it).")},
        {optPassIdentical,
         QStringLiteral("Identical simultaneous answers reach the tool as one byte instead of a collision.")},
        {optNoAnswerStatus,
         QStringLiteral("When no gear answers, send the status datagram 195,112,0,135,port,CODE (CODE not 16) "
                        "instead of nothing."),
         QStringLiteral("CODE")},
        {optLampFailure, QStringLiteral("Gear whose lamp has failed: PORT:INDEX,..."), QStringLiteral("LIST")},
        {optGearFailure, QStringLiteral("Gear that report a control gear failure: PORT:INDEX,..."),
         QStringLiteral("LIST")},
        {optResetState, QStringLiteral("Gear that report the reset state: PORT:INDEX,..."), QStringLiteral("LIST")},
        {optIgnoreGroups, QStringLiteral("Fault: gear that take no group change (ADD TO/REMOVE FROM GROUP): PORT:INDEX,..."),
         QStringLiteral("LIST")},
    });
}

// Everything is gathered in a local Options and copied to out at the very end, so a failure leaves
// out untouched even when some assignments were already applied. The order matters: counts come
// first because gear references are checked against them, and general options come before those
// that override single gear.
bool DaliSide::optionsFrom(const QCommandLineParser &parser, Options &out, QString &error) {
    Options o;
    int counts[2] = {defaultGear0, defaultGear1};
    const QString countOpts[2] = {optGear0, optGear1};
    for (int p = 0; p < 2; ++p) {
        if (!parser.isSet(countOpts[p]))
            continue;
        bool ok = false;
        counts[p] = parser.value(countOpts[p]).toInt(&ok);
        if (!ok || counts[p] < 0 || counts[p] > maxGearPerLine) {
            error = QStringLiteral("--%1: \"%2\" is not a gear count 0..%3")
                        .arg(countOpts[p], parser.value(countOpts[p]))
                        .arg(maxGearPerLine);
            return false;
        }
    }
    // Creates the gear entries that the later options fill in; before this, every PORT:INDEX would
    // be refused.
    for (int p = 0; p < 2; ++p)
        o.gear[p].resize(counts[p]);

    const QString dt8 = parser.isSet(optDt8) ? parser.value(optDt8).trimmed() : QStringLiteral("odd");
    if (dt8 == QLatin1String("all") || dt8 == QLatin1String("odd") || dt8 == QLatin1String("even")) {
        // The comparison picks odd indexes when both sides are true and even ones when both are
        // false: for "even", gear 0 gives false == false and is chosen, gear 1 gives true == false
        // and is not.
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < o.gear[p].size(); ++i)
                if (dt8 == QLatin1String("all") || (i % 2 == 1) == (dt8 == QLatin1String("odd")))
                    o.gear[p][i].deviceTypes = {8};
    } else if (dt8 != QLatin1String("none")) {
        // A list names the type 8 gear completely; the odd-numbered default no longer applies.
        for (const QString &ref : dt8.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            int port = 0, index = 0;
            if (!parseGearRef(ref, o, port, index, error)) {
                error = QStringLiteral("--dt8: ") + error;
                return false;
            }
            o.gear[port][index].deviceTypes = {8};
        }
    }

    if (parser.isSet(optTypes) &&
        !forEachAssignment(parser.value(optTypes), optTypes, o, error, [&o](int p, int i, const QString &v) {
            // The new list replaces the one from --dt8 instead of adding to it: 0:1=6 makes gear 1
            // type 6 only, and 0:1=none leaves it without a type.
            QList<int> types;
            if (v != QLatin1String("none"))
                for (const QString &t : v.split(QLatin1Char('+'))) {
                    bool ok = false;
                    const int type = t.toInt(&ok);
                    // 254 and 255 are refused because the device type answer uses them for "none"
                    // and "several". An empty part, as in 6++8, is no number and fails too.
                    if (!ok || type < 0 || type > 253)
                        return false;
                    types << type;
                }
            o.gear[p][i].deviceTypes = types;
            return true;
        }))
        return false;

    if (parser.isSet(optSeed)) {
        const QString s = parser.value(optSeed).trimmed();
        bool ok = true;
        // "time" takes a fresh 64-bit value from the global generator, not the clock, and leaves
        // ok true. Such a run cannot be repeated, as the seed is not reported here.
        o.seed = s == QLatin1String("time") ? QRandomGenerator::global()->generate64() : s.toULongLong(&ok);
        if (!ok) {
            error = QStringLiteral("--seed: \"%1\" is neither a number nor \"time\"").arg(s);
            return false;
        }
    }

    if (parser.isSet(optRandom) &&
        !forEachAssignment(parser.value(optRandom), optRandom, o, error, [&o](int p, int i, const QString &v) {
            bool ok = false;
            const qint64 ra = v.toLongLong(&ok, 16);
            // The length check also refuses longer texts with leading zeros, such as 0012345. Zero
            // is a valid explicit address; only a negative value makes Impl draw one.
            if (!ok || v.size() > 6 || ra < 0 || ra > 0xFFFFFF)
                return false;
            o.gear[p][i].randomAddress = ra;
            return true;
        }))
        return false;

    // Stops at gear 63, the last valid short address; on a line of 200, gear 64 to 199 get none
    // from this option.
    if (parser.isSet(optAddressed))
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < o.gear[p].size() && i < 64; ++i)
                o.gear[p][i].shortAddress = i;

    // Runs after --addressed so that it can override single gear. Together they can produce
    // duplicates: --addressed with --short 0:1=0 gives gear 0 and gear 1 of port 0 the address 0.
    if (parser.isSet(optShort) &&
        !forEachAssignment(parser.value(optShort), optShort, o, error, [&o](int p, int i, const QString &v) {
            bool ok = false;
            const int sa = v.toInt(&ok);
            if (!ok || sa < 0 || sa > 63)
                return false;
            o.gear[p][i].shortAddress = sa;
            return true;
        }))
        return false;

    // Health flags: a list of gear each.
    const std::pair<const QString *, bool GearSpec::*> flags[] = {
        {&optLampFailure, &GearSpec::lampFailure},
        {&optGearFailure, &GearSpec::gearFailure},
        {&optResetState, &GearSpec::resetState},
        {&optIgnoreGroups, &GearSpec::ignoresGroupChanges},
    };
    // One loop serves all the flags through a pointer to the member to set, so a new flag needs
    // only a table row besides its option. Naming a gear twice has no further effect.
    for (const auto &[option, member] : flags) {
        if (!parser.isSet(*option))
            continue;
        for (const QString &ref : parser.value(*option).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            int port = 0, index = 0;
            if (!parseGearRef(ref, o, port, index, error)) {
                error = QStringLiteral("--%1: %2").arg(*option, error);
                return false;
            }
            o.gear[port][index].*member = true;
        }
    }

    o.keepRandomAddresses = parser.isSet(optKeepRandom);
    // This switch is negative: the step is on unless the option is given.
    o.fastSearchStep = !parser.isSet(optNoFastStep);
    o.passIdenticalAnswers = parser.isSet(optPassIdentical);
    if (parser.isSet(optNoAnswerStatus)) {
        bool ok = false;
        const int code = parser.value(optNoAnswerStatus).toInt(&ok);
        // 16 is refused because dali() sends it for a collision, and the receiver could not tell
        // the two cases apart.
        if (!ok || code < 0 || code > 255 || code == collisionStatus) {
            error = QStringLiteral("--no-answer-status: \"%1\" is not a status byte 0..255 other than 16")
                        .arg(parser.value(optNoAnswerStatus));
            return false;
        }
        o.noAnswerStatus = true;
        o.noAnswerStatusCode = code;
    }
    out = o;
    return true;
}

// Gives the same gear as a command line without options: four on port 0 with type 8 at 1 and 3,
// two on port 1 with type 8 at 1. The odd-number rule is written out again here, so a change to
// the --dt8 default in optionsFrom() has to be made in both places.
DaliSide::Options DaliSide::defaultOptions() {
    Options o;
    for (int p = 0; p < 2; ++p) {
        o.gear[p].resize(p == 0 ? defaultGear0 : defaultGear1);
        for (int i = 1; i < o.gear[p].size(); i += 2)
            o.gear[p][i].deviceTypes = {8};
    }
    return o;
}

} // namespace gwsim
