// Feeds every file of <corpus>/<target>/ to its target, in name order, and fails on the first
// broken oracle (which aborts) or on a target without a corpus. Used by CTest under g++, where
// libFuzzer is not available; with a target name only that target runs.
// --make-link-receive-seeds DIR writes the link_receive seeds from an emulated gateway's answers.
#include "fuzz_target.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <map>
#include <string>

namespace zelfuzz {
std::map<std::string, TargetFn> &registry();
}

int zelFuzzMakeLinkReceiveSeeds(const QString &folder);

int main(int argc, char **argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--make-link-receive-seeds")
        return zelFuzzMakeLinkReceiveSeeds(QString::fromLocal8Bit(argv[2]));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [TARGET...]\n", argv[0]);
        return 2;
    }
    zelfuzz::ensureApp();
    const QDir root(QString::fromLocal8Bit(argv[1]));
    std::map<std::string, zelfuzz::TargetFn> chosen;
    for (int i = 2; i < argc; ++i) {
        const auto it = zelfuzz::registry().find(argv[i]);
        if (it == zelfuzz::registry().end()) {
            std::fprintf(stderr, "no target %s\n", argv[i]);
            return 2;
        }
        chosen.insert(*it);
    }
    if (chosen.empty())
        chosen = zelfuzz::registry();
    int failures = 0;
    for (const auto &[name, fn] : chosen) {
        const QDir dir(root.filePath(QString::fromStdString(name)));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        if (files.isEmpty()) {
            std::fprintf(stderr, "%s: no corpus in %s\n", name.c_str(), qPrintable(dir.path()));
            ++failures;
            continue;
        }
        QElapsedTimer clock;
        clock.start();
        for (const QString &file : files) {
            QFile f(dir.filePath(file));
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "%s: cannot read %s\n", name.c_str(), qPrintable(f.fileName()));
                ++failures;
                continue;
            }
            std::fprintf(stderr, "%s/%s\n", name.c_str(), qPrintable(file));
            fn(f.readAll());
        }
        std::printf("%s: %lld inputs in %lld ms\n", name.c_str(), static_cast<long long>(files.size()),
                    static_cast<long long>(clock.elapsed()));
    }
    return failures == 0 ? 0 : 1;
}
