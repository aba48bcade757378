// Counts constructions and destructions of objects that stand inside a co_await expression, to
// show which forms g++ 12 gets wrong. Each case builds the same task in a different way and
// reports how many objects were made, how many destructor calls ran, and how many of those hit an
// object that was not alive (destroyed twice, or never constructed at that address).
//
// Run by hand: build/bench/bench_coawait_temporaries (no network use). A form with "bad" > 0 must
// not be written in this codebase; see CONTRIBUTING.md.
#include <QCoreApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <set>

namespace {

struct Counts {
    int made = 0;       // constructors (default, copy, move)
    int destroyed = 0;  // destructor calls
    int bad = 0;        // destructor calls on an object that was not alive
    std::set<const void *> alive;
    void reset() { *this = Counts{}; }
};
Counts counts;

// Holds no heap memory, so that a double destroy is counted rather than aborting the run (with
// a std::string member the same forms end in "double free detected").
struct Tracked {
    int size = 64;
    Tracked() { born(); }
    Tracked(const Tracked &o) : size(o.size) { born(); }
    Tracked(Tracked &&o) noexcept : size(o.size) { born(); }
    Tracked &operator=(const Tracked &) = default;
    ~Tracked() {
        ++counts.destroyed;
        if (counts.alive.erase(this) == 0) ++counts.bad;
    }
    void born() {
        ++counts.made;
        counts.alive.insert(this);
    }
};

// A real suspension, so the awaited task resumes from the event loop as the link's tasks do.
QCoro::Task<> tick() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    co_await timer;
}

QCoro::Task<int> byValue(Tracked t) {
    co_await tick();
    co_return t.size;
}
QCoro::Task<int> byConstRef(const Tracked &t) {
    co_await tick();
    co_return t.size;
}
QCoro::Task<int> byFunction(std::function<int()> fn) {
    co_await tick();
    co_return fn();
}
template <typename F>
QCoro::Task<int> byCallable(F fn) {
    co_await tick();
    co_return fn();
}

Tracked makeTracked() { return Tracked{}; }

// The cases, each a coroutine that awaits one form.
QCoro::Task<int> plainTemporary() { co_return co_await byValue(Tracked{}); }
QCoro::Task<int> temporaryFromCall() { co_return co_await byValue(makeTracked()); }
QCoro::Task<int> namedByValue() {
    Tracked t;
    co_return co_await byValue(t);
}
QCoro::Task<int> temporaryByConstRef() { co_return co_await byConstRef(Tracked{}); }
QCoro::Task<int> capturingLambdaToFunction() {
    Tracked t;
    co_return co_await byFunction([t] { return t.size; });
}
QCoro::Task<int> capturingLambdaByValue() {
    Tracked t;
    co_return co_await byCallable([t] { return t.size; });
}
QCoro::Task<int> lambdaMadeFirst() {
    Tracked t;
    const std::function<int()> fn = [t] { return t.size; };
    co_return co_await byFunction(fn);
}
QCoro::Task<int> taskMadeFirst() {
    Tracked t;
    auto task = byFunction([t] { return t.size; });
    co_return co_await std::move(task);
}
QCoro::Task<int> capturelessLambda() { co_return co_await byFunction([] { return 64; }); }
// Brace lists (co_await f({a, b})) do not compile with g++ 12 ("array used as initializer" /
// internal error), so they have no case here.

struct Case {
    const char *form;
    QCoro::Task<int> (*run)();
};

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const Case cases[] = {
        {"co_await f(Tracked{})               by-value temporary", plainTemporary},
        {"co_await f(make())                  by-value prvalue", temporaryFromCall},
        {"co_await f(named)                   by-value copy", namedByValue},
        {"co_await f(Tracked{})               const& temporary", temporaryByConstRef},
        {"co_await f([t]{...})                lambda -> std::function", capturingLambdaToFunction},
        {"co_await f([t]{...})                lambda by value", capturingLambdaByValue},
        {"fn = [t]{...}; co_await f(fn)       lambda made first", lambdaMadeFirst},
        {"task = f([t]{...}); co_await task   task made first", taskMadeFirst},
        {"co_await f([]{...})                 capture-less lambda", capturelessLambda},
    };
    std::printf("compiler: %s\n", __VERSION__);
    std::printf("%-62s %5s %9s %4s %5s\n", "form", "made", "destroyed", "bad", "value");
    int faults = 0;
    for (const Case &c : cases) {
        counts.reset();
        const int value = QCoro::waitFor(c.run());
        const int leaked = int(counts.alive.size());
        std::printf("%-62s %5d %9d %4d %5d%s\n", c.form, counts.made, counts.destroyed, counts.bad, value,
                    leaked ? "  (still alive)" : "");
        if (counts.bad || leaked || value != 64) ++faults;
    }
    std::printf("forms with a fault: %d\n", faults);
    return 0;
}
