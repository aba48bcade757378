#include "kest/kest_i18n.h"
#include "support/test_support.h"

#include <QFile>
#include <QtTest>

class TestI18n : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resourcesAreCompiledIn() {
        for (const QString &code : KestI18n::localeCodes()) {
            QVERIFY2(QFile::exists(QStringLiteral(":/") + KestI18n::basicLangFile(code)), qPrintable(code));
            QVERIFY2(QFile::exists(QStringLiteral(":/") + KestI18n::appLangFile(code)), qPrintable(code));
        }
    }
    void nothingLoadedGivesKey() {
        KestI18n i18n;
        QCOMPARE(i18n.t(QStringLiteral("Device_List")), QStringLiteral("Device_List"));
    }
};

QTEST_MAIN(TestI18n)
#include "test_i18n.moc"
