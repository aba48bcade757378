/*
 * Holds what the fuzz targets share: one Qt application with a quiet log, the abort that reports a
 * broken oracle and, in the replay build, the map from target name to function. Static
 * initialisers fill that map before main() reads it.
 */
#include "fuzz_target.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace zelfuzz {

std::map<std::string, TargetFn> &registry();

void ensureApp() {
    if (QCoreApplication::instance())
        return;
    // The link and the emulator log every datagram; thousands of runs a second would drown in it.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtFatalMsg || type == QtCriticalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    // QCoreApplication keeps a reference to argc and uses argv later, so both must live as long as
    // the application does.
    static int argc = 1;
    static char name[] = "zel-fuzz";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

void fuzzFail(const QString &what, const QByteArray &input) {
    std::fprintf(stderr, "fuzz oracle broken: %s\ninput (%lld bytes): %s\n", qPrintable(what),
                 static_cast<long long>(input.size()), input.left(512).toHex().constData());
    // abort() need not flush open streams, so the report is pushed out first.
    std::fflush(stderr);
    std::abort();
}

#ifndef ZEL_LIBFUZZER
std::map<std::string, TargetFn> &registry() {
    // A function-local static exists by the first registration, whatever order the files' static
    // initialisers run in.
    static std::map<std::string, TargetFn> targets;
    return targets;
}

int registerTarget(const char *name, TargetFn fn) {
    registry()[name] = fn;
    return 0;
}
#else
int registerTarget(const char *, TargetFn) { return 0; }
#endif

} // namespace zelfuzz
