// Cost of one forward frame on an emulated DALI line, and of a whole random-address search.
#include "sim/dali_gear.h"
#include "sim/dali_line.h"
#include "sim/dali_side.h"

#include <QElapsedTimer>
#include <QTextStream>

using gwsim::DaliSide;

namespace {

QByteArray frame(int port, int a, int d) {
    QByteArray out;
    for (int v : {195, 112, 0, 134, port, a, d})
        out.append(char(quint8(v)));
    return out;
}

struct Run {
    DaliSide side;
    qint64 now = 0;
    qint64 frames = 0;
    explicit Run(const DaliSide::Options &o) : side(o) {}
    bool send(int a, int d) {
        // Time is simulated: each frame moves the clock on by 20 without waiting, so the timers
        // see processing cost only.
        now += 20;
        ++frames;
        return !side.handle(frame(0, a, d), now).isEmpty();
    }
    // Sends the 24-bit address high byte first, then asks; true means some gear not yet withdrawn
    // has a random address at or below it.
    bool compareAt(quint32 address) {
        send(177, address >> 16 & 0xFF);
        send(179, address >> 8 & 0xFF);
        send(181, address & 0xFF);
        return send(169, 0);
    }
};

} // namespace

int main() {
    QTextStream out(stdout);
    for (int gearCount : {1, 65, 200}) {
        DaliSide::Options o;
        o.gear[0].resize(gearCount);
        Run run(o);
        QElapsedTimer timer;
        timer.start();
        // Sent twice in a row because DALI gear ignore this command unless it is repeated
        // promptly.
        run.send(165, 0);
        run.send(165, 0);
        int found = 0;
        while (run.compareAt(0xFFFFFF)) {
            quint32 low = 0, high = 0xFFFFFF;
            // Halves 2^24 addresses in 24 steps of four frames, so one gear costs 107 frames with
            // the steps around it.
            while (low < high) {
                const quint32 mid = low + (high - low) / 2;
                if (run.compareAt(mid))
                    high = mid;
                else
                    low = mid + 1;
            }
            // The last probe may have been low - 1, so the search address is set again before
            // programming and withdrawing.
            run.compareAt(low);
            // Short addresses 0 to 63 travel as 2n + 1, so 63 gives 127; later gear get 255, no
            // address.
            run.send(183, found < 64 ? 2 * found + 1 : 255);
            run.send(183, found < 64 ? 2 * found + 1 : 255);
            run.send(171, 0);
            ++found;
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        out << "search of " << gearCount << " gear: " << found << " found, " << run.frames << " frames in "
            << QString::number(ms, 'f', 2) << " ms, " << QString::number(ms * 1000.0 / double(run.frames), 'f', 2)
            << " us per frame\n";

        // Continues on the searched line; run.frames also holds the search's frames, so the
        // average divides by queries.
        timer.restart();
        const int queries = 20000;
        for (int i = 0; i < queries; ++i)
            run.send(255, 160);  // every gear answers: the worst case
        const double qms = timer.nsecsElapsed() / 1e6;
        out << "broadcast query on " << gearCount << " gear: "
            << QString::number(qms * 1000.0 / queries, 'f', 2) << " us per frame, record "
            << run.side.line(0).record().size() << " entries\n";
    }
    return 0;
}
