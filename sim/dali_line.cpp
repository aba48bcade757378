/*
 * Plays forward frames to the emulated gear of one line and merges their answers into a single
 * backward result. A frame enters through forward(), which first updates the time-dependent state
 * of the gear, then either holds the frame back as the first half of a send-twice pair or hands it
 * to execute(), and lets combine() settle what came back. The pending frame and the enabled device
 * type carry over from one frame to the next, so frames must arrive in bus order with their times.
 * Whatever its effect, the frame ends up in the record.
 */
#include "sim/dali_line.h"

namespace gwsim {

// The generator is shared, not owned: it must outlive the line, and each RANDOMISE draw moves it
// on for its other users too.
DaliLine::DaliLine(int port, DaliRandom *random) : m_port(port), m_random(random) {}

int DaliLine::addGear(const DaliGear &gear) {
    m_gear.append(gear);
    return int(m_gear.size()) - 1;
}

// Gear behind the removed one move down by one, so an index from addGear() does not stay valid. An
// index out of range changes nothing.
void DaliLine::removeGear(int index) {
    if (index >= 0 && index < m_gear.size())
        m_gear.removeAt(index);
}

// Searching for -1 finds the first gear that has no short address.
int DaliLine::indexOfShortAddress(int shortAddress) const {
    for (int i = 0; i < m_gear.size(); ++i)
        if (m_gear[i].shortAddress == shortAddress)
            return i;
    return -1;
}

void DaliLine::append(DaliBusRecord entry) {
    // A limit of 0 or less keeps everything. At the limit the older half goes in one step, so
    // entries are not shifted for each new frame: with 100000 the next append leaves 50001.
    if (m_recordLimit > 0 && m_record.size() >= m_recordLimit)
        m_record.remove(0, m_record.size() / 2);
    m_record.append(std::move(entry));
}

// Command-form address bytes: short address, group, unaddressed and broadcast commands.
static bool isCommandAddress(quint8 a) {
    // Bit 0 tells a command from a direct level. Short address 5 gives 11 and group 0 gives 129;
    // odd bytes from 161 to 251 are special commands, not addresses.
    return (a & 1) && (a <= 159 || a >= 253);
}

bool DaliLine::isSendTwice(quint8 a, quint8 d, int enabledType) const {
    if (a == 165 || a == 167)  // INITIALISE, RANDOMISE
        return true;
    if (!isCommandAddress(a))
        return false;
    if (d >= 32 && d <= 129)
        return true;
    // These opcodes are held for a pair only while type 8 is enabled; otherwise they run on the
    // first frame.
    return enabledType == 8 && ((d >= 240 && d <= 243) || d == 245);
}

DaliBackward DaliLine::forward(const QByteArray &frame, qint64 nowMs, bool fastStep) {
    DaliBusRecord entry;
    entry.timeMs = nowMs;
    entry.port = m_port;
    entry.frame = frame;
    entry.fastStep = fastStep;

    for (DaliGear &g : m_gear)
        g.expireInitialisation(nowMs);
    // A device type walk lasts only while the gear hears nothing but its own type queries.
    const bool typeQuery = frame.size() == 2 && isCommandAddress(quint8(frame[0])) &&
                           (quint8(frame[1]) == 153 || quint8(frame[1]) == 167);
    for (DaliGear &g : m_gear)
        if (!typeQuery || !g.addressedBy(quint8(frame[0])))
            g.endDeviceTypeWalk();

    if (frame.size() != 2) {
        // Control gear ignore 8- and 24-bit frames, but the frame still sat on the bus between
        // the two halves of a pair and after an ENABLE DEVICE TYPE.
        m_pending.reset();
        m_enabledType = -1;
        append(std::move(entry));
        return {};
    }

    const quint8 a = quint8(frame[0]);
    const quint8 d = quint8(frame[1]);
    QList<quint8> answers;
    // The enabled type counts for one frame only, so it is taken and cleared here, before any
    // branch can return or run the command.
    const int enabledNow = m_enabledType;
    m_enabledType = -1;

    // The repeat must match byte for byte and come 0 to 100 ms after the first. At 101 ms an
    // ordinary configuration command starts a new pair instead.
    if (m_pending && m_pending->frame == frame && nowMs - m_pending->timeMs >= 0 &&
        nowMs - m_pending->timeMs <= sendTwiceWindowMs) {
        // The first frame used up the enabled type, so the repeat finds -1 in enabledNow; the
        // command needs the type stored with the first.
        const int enabled = m_pending->enabledType;
        m_pending.reset();
        entry.pairing = DaliBusRecord::Pairing::Completed;
        execute(a, d, enabled, nowMs, answers);
    } else if (isSendTwice(a, d, enabledNow)) {
        m_pending = Pending{frame, nowMs, enabledNow};
        entry.pairing = DaliBusRecord::Pairing::First;
    } else {
        // Another command between the two halves breaks the pair.
        m_pending.reset();
        execute(a, d, enabledNow, nowMs, answers);
        if (a == 193)
            m_enabledType = d;
    }

    const DaliBackward back = combine(answers);
    entry.answer = back.kind == DaliBackward::Kind::None        ? DaliBusRecord::noAnswer
                   : back.kind == DaliBackward::Kind::Collision ? DaliBusRecord::collision
                                                                : int(back.value);
    append(std::move(entry));
    return back;
}

void DaliLine::execute(quint8 a, quint8 d, int enabledType, qint64 nowMs, QList<quint8> &answers) {
    auto collect = [&answers](const std::optional<quint8> &v) {
        if (v)
            answers.append(*v);
    };
    if (a < 160 || a >= 252) {
        for (DaliGear &g : m_gear) {
            if (!g.addressedBy(a))
                continue;
            if (a & 1)
                collect(g.command(d, enabledType));
            else
                g.directArcPower(d);
        }
        return;
    }
    switch (a) {
    case 161:  // TERMINATE
        for (DaliGear &g : m_gear)
            g.terminate();
        break;
    case 163:  // DTR0
        for (DaliGear &g : m_gear)
            g.dtr0 = d;
        break;
    case 165:  // INITIALISE
        for (DaliGear &g : m_gear)
            g.initialise(d, nowMs);
        break;
    case 167:  // RANDOMISE
        for (DaliGear &g : m_gear) {
            // Skipped gear draw no number, so the sequence advances once per gear that really gets
            // a new address.
            if (g.initialisationState != DaliGear::InitialisationState::Enabled || m_keepRandom)
                continue;
            g.randomise(m_random->nextAddress());
        }
        break;
    case 169:  // COMPARE
        for (const DaliGear &g : m_gear)
            collect(g.compare());
        break;
    case 171:  // WITHDRAW
        for (DaliGear &g : m_gear)
            g.withdraw();
        break;
    case 177:  // SEARCHADDRH
        // Each search address frame replaces one byte and keeps the other two: 123456h with ABh in
        // the middle frame becomes 12AB56h.
        for (DaliGear &g : m_gear)
            g.searchAddress = (g.searchAddress & 0x00FFFF) | (quint32(d) << 16);
        break;
    case 179:  // SEARCHADDRM
        for (DaliGear &g : m_gear)
            g.searchAddress = (g.searchAddress & 0xFF00FF) | (quint32(d) << 8);
        break;
    case 181:  // SEARCHADDRL
        for (DaliGear &g : m_gear)
            g.searchAddress = (g.searchAddress & 0xFFFF00) | d;
        break;
    case 183:  // PROGRAM SHORT ADDRESS
        for (DaliGear &g : m_gear)
            g.programShortAddress(d);
        break;
    case 185:  // VERIFY SHORT ADDRESS
        for (const DaliGear &g : m_gear)
            collect(g.verifyShortAddress(d));
        break;
    case 187:  // QUERY SHORT ADDRESS
        for (const DaliGear &g : m_gear)
            collect(g.queryShortAddress());
        break;
    case 195:  // DTR1
        for (DaliGear &g : m_gear)
            g.dtr1 = d;
        break;
    case 197:  // DTR2
        for (DaliGear &g : m_gear)
            g.dtr2 = d;
        break;
    default:  // ENABLE DEVICE TYPE (kept by the line), other special and reserved codes
        break;
    }
}

DaliBackward DaliLine::combine(const QList<quint8> &answers) const {
    DaliBackward back;
    if (answers.isEmpty())
        return back;
    bool same = true;
    for (quint8 v : answers)
        same = same && v == answers.first();
    // Two answers of 255 give the value 255 when identical answers pass, and a collision
    // otherwise.
    if (answers.size() == 1 || (m_passIdentical && same)) {
        back.kind = DaliBackward::Kind::Value;
        back.value = answers.first();
    } else {
        back.kind = DaliBackward::Kind::Collision;
    }
    return back;
}

bool DaliLine::fastSearchStep(quint32 searchAddress, qint64 nowMs) {
    auto frame = [](int a, quint32 d) {
        QByteArray f(2, '\0');
        f[0] = char(quint8(a));
        f[1] = char(quint8(d));
        return f;
    };
    // The cast to one byte cuts off the higher bits: for 123456h, the shift by 8 gives 1234h and
    // 34h is sent. Going through forward() means these frames are recorded and break a waiting
    // pair like any others.
    forward(frame(177, searchAddress >> 16), nowMs, true);
    forward(frame(179, searchAddress >> 8), nowMs, true);
    forward(frame(181, searchAddress), nowMs, true);
    // A collision counts as a yes, since several gear may answer COMPARE at once.
    return forward(frame(169, 0), nowMs, true).kind != DaliBackward::Kind::None;
}

} // namespace gwsim
