// The translation loader, given any file after a good one.
// Oracles: a refused file (not JSON, not an object, a NUL byte, nested deeper than 16 levels)
// leaves every table as it was; an accepted one adds exactly its members, so each key shows its
// text (or the key when the value is no text) and the keys it does not name keep theirs.
#include "fuzz_target.h"

#include "kest/kest_i18n.h"
#include "kest/kest_json.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>

namespace {

struct Files {
    QTemporaryDir dir;
    QString good;
    QString fuzzed;
};

Files &files() {
    static Files f = [] {
        zelfuzz::ensureApp();
        Files made;
        if (!made.dir.isValid())
            qFatal("no temporary folder");
        made.good = made.dir.filePath(QStringLiteral("good.json"));
        made.fuzzed = made.dir.filePath(QStringLiteral("fuzzed.json"));
        QFile good(made.good);
        if (!good.open(QIODevice::WriteOnly) || good.write(R"({"A":"old a","B":"old b"})") < 0)
            qFatal("cannot write %s", qPrintable(made.good));
        return made;
    }();
    return f;
}

// How deep arrays and objects nest inside a value (0 for a scalar); Qt's reader stops at 1024.
int depthOf(const QJsonValue &value) {
    int inner = 0;
    if (value.isArray())
        for (const QJsonValue &v : value.toArray()) inner = std::max(inner, depthOf(v));
    else if (value.isObject())
        for (const QJsonValue &v : value.toObject()) inner = std::max(inner, depthOf(v));
    else
        return 0;
    return 1 + inner;
}

} // namespace

ZEL_FUZZ_TARGET(translation_loader) {
    Files &f = files();
    {
        QFile out(f.fuzzed);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(input) != input.size())
            qFatal("cannot write %s", qPrintable(f.fuzzed));
    }
    KestI18n i18n;
    QCoro::waitFor(i18n.loadLangJson(QStringLiteral("en"), {f.good}));
    const auto before = i18n.tables();
    QCoro::waitFor(i18n.loadLangJson(QStringLiteral("en"), {f.fuzzed}));

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(input, &error);
    const bool acceptable = error.error == QJsonParseError::NoError && doc.isObject() && !input.contains('\0') &&
                            depthOf(doc.object()) <= kKestJsonMaxDepth;
    if (!acceptable) {
        if (i18n.tables() != before)
            zelfuzz::fuzzFail(QStringLiteral("a refused translation file changed the tables"), input);
        return;
    }
    const QJsonObject object = doc.object();
    QJsonObject expected = before.value(QStringLiteral("en"));
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        expected.insert(it.key(), it.value());
    if (i18n.tables().value(QStringLiteral("en")) != expected)
        zelfuzz::fuzzFail(QStringLiteral("the table is not the good file merged with the fuzzed one"), input);
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const QString shown = i18n.t(it.key());
        const QString want = it.value().isString() ? it.value().toString() : it.key();
        if (shown != want)
            zelfuzz::fuzzFail(QStringLiteral("t(\"%1\") shows \"%2\", not \"%3\"").arg(it.key(), shown, want), input);
    }
}
