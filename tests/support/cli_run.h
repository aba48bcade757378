#pragma once
// Runs zel2dali-cli's commands in the test's own process, against the emulator, with the program's
// streams caught in strings. Only for the programs that link the command line (tests/CMakeLists.txt).
#include "support/test_support.h"
#include "zel_cli.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTextStream>

namespace testsupport {

struct CliResult {
    int code = -1;
    QString out;
    QString err;
    QByteArray outBytes;  // a file written to "-"
    qint64 ms = 0;
};

// One run of the program's commands; input answers its question, terminal makes stderr a terminal.
inline CliResult cli(const QStringList &args, const QString &input = {}, bool terminal = false) {
    CliResult r;
    QString in = input;
    QTextStream out(&r.out), err(&r.err), inStream(&in);
    QBuffer bytes(&r.outBytes);
    bytes.open(QIODevice::WriteOnly);
    ZelCli::Io io;
    io.out = &out;
    io.err = &err;
    io.in = &inStream;
    io.outBytes = &bytes;
    io.errIsTerminal = terminal;
    ZelCli program(io);
    QElapsedTimer clock;
    clock.start();
    const auto done = run(program.run(QStringList{QStringLiteral("zel2dali-cli")} + args));
    r.ms = clock.elapsed();
    out.flush();
    err.flush();
    r.code = done.ok() ? *done.value : -100;
    if (!done.ok())
        r.err += done.error;
    return r;
}

} // namespace testsupport
