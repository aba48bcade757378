// Translation tables and KestI18n: every key the screens use exists in all three languages, the
// look-up falls back the way screens rely on, and the language choice is stored and restored.
#include "kest/kest_i18n.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every key the screens, dialogs and the control gear search look up.
QStringList screenKeys() {
    // Look-ups go by the exact text, so case, underscores and end punctuation count: "OK" and "Ok"
    // are two keys. Neighbouring literals without a comma join into one key, as the two long WIFI
    // messages near the end do on purpose; a comma dropped elsewhere would merge two keys into one
    // that no table has.
    QStringList keys{
        "(Debug) Fast or General Search", "Actual_Level", "Add", "Advanced",
        "All_DALI_devices_will_be_re-addressed!", "All_data_will_be_reset_to_factory_default!",
        "All_short_address_will_be_removed!_Are_you_sure_you_want_to_continue?",
        "Are_you_sure_you_want_to_continue?", "Are_you_sure_you_want_to_delete?",
        "Are_you_sure_you_want_to_initialize?", "Are_you_sure_you_want_to_update_",
        "Are_you_sure_you_want_to_write_to_scene_", "CCT", "Cancel", "Change_Short_Address", "Check_Update",
        "Clear", "Command Received", "Config", "Connecting", "Connection_Error!", "Connection_Type",
        "Control_Scope", "Custom_Command", "DALI_Command", "DALI_Device_Setting", "DALI_Port", "DALI_Scene",
        "DALI_System", "DMX-to-DALI_Patch", "Delete", "Device_List", "Device_Setting", "Device_Type",
        "Duplicated_IP_address!", "Edit", "Edit Control Gear Short Address", "English", "Error!", "Expansion",
        "Export", "Export/Import", "Export_backup_file", "Export_successfully", "Fade_Rate", "Fade_Time",
        "Fast",
        "Fast_search_does_not_support_in_current_firmware!_Please_upgrade_firmware_to_ensure_fast_and_stable_search!",
        "Firmware_Version", "Found_", "Gateway", "General", "Group", "IP", "Identify", "Import",
        "Import_successfully", "Initialize", "Initializing", "Intialized", "Invalid_IP_address",
        "Invalid_gateway", "Invalid_subnet_mask", "Language", "Level", "Level_Cmd", "Max_Level", "Min_Level",
        "Mode", "Modify_IP", "Name", "New_Installation", "New_Short_Address", "OFF", "OK", "ON", "ON/OFF", "Ok",
        "Only_Display_Short_Addresses_Founded", "Patch", "Power-On_Level", "Random Addr", "Read", "Reading",
        "Real-Time_Output", "Recall", "Refresh", "Scene", "Scene_Cmd", "Search", "Searching", "Send",
        "Send_Twice", "Short_Address", "Short_address_",
        "Short_address_will_be_modified!_Are_you_sure_you_want_to_continue?",
        "Short_address_will_be_removed!_Are_you_sure_you_want_to_continue?", "Simplified_Chinese", "Submask",
        "System_Failure_Level", "Test Search Addr HML", "Testing", "Testing_ON/OFF",
        "The_firmware_file_is_empty!", "The_firmware_file_is_too_large!", "Name_cannot_be_empty!", "Name_too_long!",
        "Name_must_be_ASCII!", "Invalid", "Stored_gateways_unreadable", "Not_a_hexadecimal_byte", "Import_replaces_tables", "Quit_while_working", "The_gateway_is_not_supported!", "Traditional_Chinese",
        "Unable_to_connect_to_", "Unable_to_read_CCT_level!", "Unable_to_read_data!", "Update_Firmware",
        "Updated_successfully", "Version", "Write", "Writing", "_Channel", "_Command", "_Scene", "_Zone",
        "_control_gears", "_is_occupied_by_other_devices!", "seconds",
        // stopping a running search
        "Stop", "Search_stopped!",
        // the About box and a build without an update feed
        "About", "About_Summary", "Licence", "Qt_Version", "Project_Page", "No_Update_Feed",
        // failures raised by the control gear search and shown through t
        "Unable_to_program_short_address_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!",
        "shortAddress is over 63!",
        "Unable_to_search_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!",
        "Control_gear_answered_but_the_search_found_none!_Please_search_again,_using_wired_connection_if_WIFI_"
        "connection_is_currently_applied!",
        "Control_gear_without_short_address_are_left!_Please_search_again,_using_wired_connection_if_WIFI_"
        "connection_is_currently_applied!",
    };
    // Formed by the screens at run time.
    keys << QStringLiteral("ZEL") + QStringLiteral("-to-DALI_Patch");
    // The quotes are part of the key, which comes out as
    // The_extension_of_the_file_should_be_"bin"! with nothing between the pieces.
    keys << QStringLiteral("The_extension_of_the_file_should_be_") + QStringLiteral("\"bin\"") + QStringLiteral("!");
    return keys;
}

// An absent entry and a stored empty text both come back as an empty string here; hasStoredLocale
// tells them apart.
QString storedLocale() {
    return QSettings().value(QStringLiteral("@kest_i18n_current_locale_stored")).toString();
}
bool hasStoredLocale() { return QSettings().contains(QStringLiteral("@kest_i18n_current_locale_stored")); }

// Start-up as the main screen does it: basic tables, then the application tables.
void loadAll(KestI18n &i18n, const QString &context) {
    // init has to come first: it settles the current locale and loads the basic tables, over which
    // the application tables are then merged. The context counts only while no choice is stored,
    // so a test that wants a stored locale writes it before calling this.
    QVERIFY(testsupport::run(i18n.init(context)).ok());
    for (const QString &code : KestI18n::localeCodes())
        QVERIFY(testsupport::run(i18n.loadLangJson(code, QStringList(KestI18n::appLangFile(code)))).ok());
}

} // namespace

// Each test builds its own KestI18n, so tables do not leak from one test to the next. What the
// tests do share is the settings store, emptied before each of them, and the folder m_dir, where
// files stay until the end. A slot ending in _data supplies the rows for the slot of the same
// name, which then runs once per row.
class TestI18n : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns the full path, which loadLangJson takes in the same way as the names of the
    // compiled-in files. QVERIFY cannot be used here, because it expands to a plain return and
    // this function must return a text; qFatal ends the run instead. Truncating matters for names
    // that are written again for each data row, such as bad.json.
    QString writeFile(const QString &name, const QByteArray &content) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        // The bytes reach the disk when f is destroyed on return, so the caller can load the file
        // at once.
        f.write(content);
        return path;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Qt's standard locations now point to test folders, away from the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        // A QSettings built without arguments finds its store through these two names, so they
        // must be set before the first one is made, which happens in init() below.
        QCoreApplication::setOrganizationName(QStringLiteral("zel2dali-test"));
        QCoreApplication::setApplicationName(QStringLiteral("test_i18n"));
        // setPath affects only QSettings objects made afterwards. Both formats are redirected into
        // the temporary folder, so the stored locale goes there whichever of the two is in use.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("prefs")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("prefs")));
    }
    // This is the hook QtTest calls before each test function and each data row, not
    // KestI18n::init. Without it a "fr" or "cht" stored by one test would decide the locale of the
    // next.
    void init() { QSettings().clear(); }

    void tablesAreCompiledIn() {
        for (const QString &code : KestI18n::localeCodes()) {
            // The file names come without the ":/" that marks a compiled-in resource, so it is put
            // in front here.
            QVERIFY2(QFile::exists(QStringLiteral(":/") + KestI18n::basicLangFile(code)), qPrintable(code));
            QVERIFY2(QFile::exists(QStringLiteral(":/") + KestI18n::appLangFile(code)), qPrintable(code));
        }
    }

    void everyKeyHasATextInEveryLocale_data() {
        QTest::addColumn<QString>("key");
        // The key doubles as the row name, so a failure report names the key directly. newRow
        // copies the name, which is why the temporary from qPrintable is enough.
        for (const QString &key : screenKeys())
            QTest::newRow(qPrintable(key)) << key;
    }
    void everyKeyHasATextInEveryLocale() {
        QFETCH(QString, key);
        KestI18n i18n;
        // The locale passed here has no effect on the result: the tables are read directly below,
        // not through t, which would hide a gap by returning the key.
        loadAll(i18n, QStringLiteral("en"));
        for (const QString &code : KestI18n::localeCodes()) {
            // A locale without a table gives an empty object, and a key without an entry gives an
            // undefined value. Neither is a string, so the next check catches both, along with
            // numbers and lists.
            const QJsonValue value = i18n.tables().value(code).value(key);
            QVERIFY2(value.isString(), qPrintable(code + QStringLiteral(": missing")));
            // Trimming makes a text of blanks count as empty, since a screen would show nothing
            // for it.
            QVERIFY2(!value.toString().trimmed().isEmpty(), qPrintable(code + QStringLiteral(": empty")));
        }
    }

    // The Simplified table is written in simplified characters, the Traditional one in traditional
    // characters: a handful of characters that exist in only one of the two scripts must not appear
    // in the other table.
    void tablesUseTheirOwnScript_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("foreign");
        // The two lists run in parallel, 體 with 体, 裝 with 装, and should be extended in pairs. A
        // new character must be wrong in the other script: 后 would not do as a simplified form,
        // because traditional text uses it in 皇后.
        QTest::newRow("chs has no traditional forms")
            << "chs" << QStringLiteral("體裝設閘網關開讀寫連線據檔場選韌錯顯號備轉應無資訊誤認確請範溫");
        QTest::newRow("cht has no simplified forms")
            << "cht" << QStringLiteral("体装设闸网关开读写连线据档场选韧错显号备转应无资讯误认确请范温");
    }
    void tablesUseTheirOwnScript() {
        QFETCH(QString, locale);
        QFETCH(QString, foreign);
        KestI18n i18n;
        loadAll(i18n, QStringLiteral("en"));
        const QJsonObject table = i18n.tables().value(locale);
        // A missing table would come back as an empty object, and the loop below would then pass
        // without having compared anything.
        QVERIFY(!table.isEmpty());
        // Walks the whole table, so entries that screenKeys does not list are checked as well.
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            const QString text = it.value().toString();
            // Each listed character fits in one QChar, so comparing one at a time is enough. The
            // three values are filled in by a single arg call, so a "%1" inside a translated text
            // is not taken for a placeholder.
            for (const QChar c : foreign)
                QVERIFY2(!text.contains(c), qPrintable(QStringLiteral("%1: %2 contains %3").arg(it.key(), text, c)));
        }
    }

    // English texts carry no Chinese, except the language names, which are shown in their own
    // script so that a reader finds their language in any table.
    void englishTableIsEnglish() {
        KestI18n i18n;
        loadAll(i18n, QStringLiteral("en"));
        const QJsonObject table = i18n.tables().value(QStringLiteral("en"));
        // The exemption goes by key, so Chinese characters in any other English entry still fail.
        const QStringList ownScript{QStringLiteral("Simplified_Chinese"), QStringLiteral("Traditional_Chinese")};
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            if (ownScript.contains(it.key()))
                continue;
            const QString text = it.value().toString();
            // The limit leaves room for accents and typographic signs: an ellipsis (0x2026)
            // passes, 中 (0x4E2D) fails. Characters outside the basic plane fail too, since their
            // surrogates start at 0xD800.
            for (const QChar c : text)
                QVERIFY2(c.unicode() < 0x2E80, qPrintable(it.key() + QStringLiteral(": ") + text));
        }
    }

    void nothingLoadedReturnsKeyWithoutLogLine() {
        KestI18n i18n;
        // No table has been loaded and init has not run, so t has nowhere to look. It hands back
        // the key quietly; a log line is due only once there is a table that lacks the key, as
        // missingKeyShowsKeyNotEnglish expects.
        testsupport::LogCapture log;
        QCOMPARE(i18n.t(QStringLiteral("Device_List")), QStringLiteral("Device_List"));
        QCOMPARE(i18n.t(QStringLiteral("no such key")), QStringLiteral("no such key"));
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n')));
    }

    void currentLocaleTextIsShown() {
        KestI18n i18n;
        loadAll(i18n, QStringLiteral("zh-Hans-CN"));
        QCOMPARE(i18n.locale(), QStringLiteral("chs"));
        const QString key = QStringLiteral("Device_List");
        // Comparing with the table alone could pass by accident if the entry equalled the English
        // text or the key. The two checks after this one rule that out, so the text must really
        // come from the chs table.
        QCOMPARE(i18n.t(key), i18n.tables().value(QStringLiteral("chs")).value(key).toString());
        QVERIFY(i18n.t(key) != i18n.tables().value(QStringLiteral("en")).value(key).toString());
        QVERIFY(i18n.t(key) != key);
    }

    // A key missing from the current table shows as the key itself, not in English, and is logged.
    void missingKeyShowsKeyNotEnglish() {
        // Only_English is in the first file alone, while Shared is in both with different texts.
        // That lets the test tell a fallback to English from a fallback to the key.
        const QString en = writeFile("en-missing.json", R"({"Only_English": "English text", "Shared": "shared"})");
        const QString chs = writeFile("chs-missing.json", R"({"Shared": "共享"})");
        KestI18n i18n;
        QVERIFY(testsupport::run(i18n.loadLangJson(QStringLiteral("en"), {en})).ok());
        QVERIFY(testsupport::run(i18n.loadLangJson(QStringLiteral("chs"), {chs})).ok());
        // setLocale works here without init. It also stores "chs", which the init() hook clears
        // before the next test.
        QVERIFY(testsupport::run(i18n.setLocale(QStringLiteral("chs"))).ok());
        // Shows that chs is the current table before the missing key is tried. The capture starts
        // after this line, so the single log line expected below comes from the look-up of
        // Only_English.
        QCOMPARE(i18n.t(QStringLiteral("Shared")), QStringLiteral("共享"));
        testsupport::LogCapture log;
        QCOMPARE(i18n.t(QStringLiteral("Only_English")), QStringLiteral("Only_English"));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().contains(QStringLiteral("KestI18n")));
        QVERIFY(log.lines().first().contains(QStringLiteral("Only_English")));
    }

    void valueThatIsNotTextShowsKey() {
        // Count and List do have entries, but of the wrong type, and are treated like missing
        // ones: the key is shown and one line is logged for each, two in all. Text, from the same
        // file, still works. Neither init nor setLocale has run, yet t reads the en table.
        const QString en = writeFile("en-number.json", R"({"Count": 3, "List": ["a"], "Text": "text"})");
        KestI18n i18n;
        QVERIFY(testsupport::run(i18n.loadLangJson(QStringLiteral("en"), {en})).ok());
        testsupport::LogCapture log;
        QCOMPARE(i18n.t(QStringLiteral("Count")), QStringLiteral("Count"));
        QCOMPARE(i18n.t(QStringLiteral("List")), QStringLiteral("List"));
        QCOMPARE(log.lines().size(), 2);
        QCOMPARE(i18n.t(QStringLiteral("Text")), QStringLiteral("text"));
    }

    void unknownStoredLocaleUsesEnglish() {
        // Has to be stored before loadAll, because init reads the setting.
        QSettings().setValue(QStringLiteral("@kest_i18n_current_locale_stored"), QStringLiteral("fr"));
        KestI18n i18n;
        // The device locale is Traditional Chinese on purpose. If the stored "fr" were dropped,
        // the texts would be Chinese; English texts therefore show that "fr" was kept and that a
        // locale with no table falls back to English. A single key missing from an existing table
        // does not fall back this way.
        loadAll(i18n, QStringLiteral("zh-Hant-TW"));
        QCOMPARE(i18n.locale(), QStringLiteral("fr"));
        for (const QString &key : {QStringLiteral("Cancel"), QStringLiteral("Device_List")}) {
            const QString english = i18n.tables().value(QStringLiteral("en")).value(key).toString();
            QVERIFY(!english.isEmpty());
            QCOMPARE(i18n.t(key), english);
        }
        // Showing English is a matter of display only: the stored "fr" is not overwritten.
        QCOMPARE(storedLocale(), QStringLiteral("fr"));
    }

    void storedChoiceBeatsDeviceLocale() {
        QSettings().setValue(QStringLiteral("@kest_i18n_current_locale_stored"), QStringLiteral("chs"));
        KestI18n i18n;
        // The spy must be connected before init, which is what emits the signal.
        QSignalSpy changed(&i18n, &KestI18n::localeChanged);
        QVERIFY(testsupport::run(i18n.init(QStringLiteral("zh-Hant-TW"))).ok());
        QCOMPARE(i18n.locale(), QStringLiteral("chs"));
        // One signal carrying "chs" means that init does not first announce the device locale,
        // which would be "cht" for this context, and then correct itself.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("chs"));
    }

    void initLoadsTheBasicTables() {
        KestI18n i18n;
        QVERIFY(testsupport::run(i18n.init(QStringLiteral("en-US"))).ok());
        for (const QString &code : KestI18n::localeCodes()) {
            QVERIFY2(i18n.tables().contains(code), qPrintable(code));
            QVERIFY(i18n.tables().value(code).value(QStringLiteral("Cancel")).isString());
        }
        // Application keys arrive only with the application files.
        QVERIFY(!i18n.tables().value(QStringLiteral("en")).contains(QStringLiteral("Device_List")));
    }

    // The rows fix these rules. A language other than zh gives en. For zh a script decides first:
    // Hant gives cht, Hans gives chs, another script gives en. Without a script, TW, HK and MO
    // give cht, and the other rows, including a bare "zh", give chs. Both "-" and "_" separate the
    // parts, the case of the script does not matter, and a suffix such as ".UTF-8" is ignored.
    void deviceLocaleFromScript_data() {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("expected");
        QTest::newRow("traditional") << "zh-Hant-TW" << "cht";
        QTest::newRow("traditional posix") << "zh_Hant_HK.UTF-8" << "cht";
        QTest::newRow("simplified") << "zh-Hans-CN" << "chs";
        QTest::newRow("simplified, no region") << "zh_Hans" << "chs";
        QTest::newRow("lower-case script") << "zh-hant" << "cht";
        // Linux names: a region and no script; the region's script decides.
        QTest::newRow("Taiwan") << "zh_TW.UTF-8" << "cht";
        QTest::newRow("Hong Kong") << "zh_HK.UTF-8" << "cht";
        QTest::newRow("Macao") << "zh_MO" << "cht";
        QTest::newRow("Taiwan, BCP 47") << "zh-TW" << "cht";
        QTest::newRow("mainland") << "zh_CN.UTF-8" << "chs";
        QTest::newRow("Singapore") << "zh_SG.GB2312" << "chs";
        QTest::newRow("chinese, nothing else") << "zh" << "chs";
        // An explicit script wins over the region's.
        QTest::newRow("traditional in the mainland") << "zh_Hant_CN.UTF-8" << "cht";
        QTest::newRow("simplified in Taiwan") << "zh-Hans-TW" << "chs";
        QTest::newRow("latin script") << "zh_Latn_CN" << "en";
        QTest::newRow("other script") << "sr-Latn-RS" << "en";
        QTest::newRow("japanese") << "ja_JP.UTF-8" << "en";
        QTest::newRow("english") << "en-US" << "en";
        QTest::newRow("german") << "de_DE" << "en";
        QTest::newRow("C") << "C.UTF-8" << "en";
        QTest::newRow("POSIX") << "POSIX" << "en";
        QTest::newRow("empty") << "" << "en";
    }
    void deviceLocaleFromScript() {
        QFETCH(QString, context);
        QFETCH(QString, expected);
        testsupport::LogCapture log;
        QCOMPARE(KestI18n::getDeviceLocale(context), expected);
        // Each call writes exactly one line, naming the locale it arrived at, so the log shows how
        // a start-up locale came about.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().contains(QStringLiteral("locale is ") + expected));
    }

    // The derived device locale is used but never stored; only a confirmed choice is.
    void derivedLocaleIsNotStored() {
        KestI18n i18n;
        QVERIFY(testsupport::run(i18n.init(QStringLiteral("zh-Hant-TW"))).ok());
        QCOMPARE(i18n.locale(), QStringLiteral("cht"));
        // Checks that the entry is absent, not merely empty. Once stored, the locale would win
        // over the device's at later starts, and a changed system language would have no effect.
        QVERIFY(!hasStoredLocale());
    }

    void setLocaleStoresAndChangesTexts() {
        KestI18n i18n;
        loadAll(i18n, QStringLiteral("en-US"));
        // Connected after loadAll, so the signal from init is not counted and the one expected
        // below belongs to setLocale.
        QSignalSpy changed(&i18n, &KestI18n::localeChanged);
        const QString key = QStringLiteral("Language");
        // Taken before the switch; afterwards t answers from the cht table.
        const QString english = i18n.t(key);

        QVERIFY(testsupport::run(i18n.setLocale(QStringLiteral("cht"))).ok());
        QCOMPARE(i18n.locale(), QStringLiteral("cht"));
        QCOMPARE(storedLocale(), QStringLiteral("cht"));
        QCOMPARE(i18n.t(key), i18n.tables().value(QStringLiteral("cht")).value(key).toString());
        QVERIFY(i18n.t(key) != english);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().first().toString(), QStringLiteral("cht"));

        // The choice survives a restart.
        KestI18n next;
        // A second object stands for the restart. Its context asks for English, so "cht" can only
        // have come from the settings.
        loadAll(next, QStringLiteral("en-US"));
        QCOMPARE(next.locale(), QStringLiteral("cht"));
        QCOMPARE(next.t(key), i18n.t(key));
    }

    void setLocaleStoresEvenTheCurrentLocale() {
        KestI18n i18n;
        loadAll(i18n, QStringLiteral("en-US"));
        QVERIFY(!hasStoredLocale());
        // Choosing the language already shown is still a choice. Until now "en" was merely derived
        // from the device; from here on it is stored and wins over the device locale at the next
        // start.
        QVERIFY(testsupport::run(i18n.setLocale(i18n.locale())).ok());
        QCOMPARE(storedLocale(), QStringLiteral("en"));
    }

    // Later files win, the application table is merged over the basic one, and keys only in the
    // basic table stay available.
    void applicationTableOverridesBasic() {
        // A is in both files, B only in the basic one, C and D only in the application one. The
        // merge gives "app a", "basic b", "app c" and "app d": four entries.
        const QString basic = writeFile("basic.json", R"({"A": "basic a", "B": "basic b"})");
        const QString app = writeFile("app.json", R"({"A": "app a", "C": "app c", "D": "app d"})");
        KestI18n i18n;
        QVERIFY(testsupport::run(i18n.loadLangJson(QStringLiteral("en"), {basic})).ok());
        QVERIFY(testsupport::run(i18n.loadLangJson(QStringLiteral("en"), {app})).ok());
        QCOMPARE(i18n.t(QStringLiteral("A")), QStringLiteral("app a"));
        QCOMPARE(i18n.t(QStringLiteral("B")), QStringLiteral("basic b"));
        QCOMPARE(i18n.t(QStringLiteral("C")), QStringLiteral("app c"));

        // One call with both files must give the same table as two calls, so the order within the
        // list counts just as the order of calls does.
        KestI18n both;
        QVERIFY(testsupport::run(both.loadLangJson(QStringLiteral("en"), {basic, app})).ok());
        QCOMPARE(both.tables().value(QStringLiteral("en")), i18n.tables().value(QStringLiteral("en")));

        // A file smaller than the table still wins over it.
        const QString late = writeFile("late.json", R"({"B": "late b"})");
        // One entry is merged over four: B changes, A stays and the size is still 4. Which text
        // wins depends on the order of loading, not on the size of the file.
        QVERIFY(testsupport::run(i18n.loadLangJson(QStringLiteral("en"), {late})).ok());
        QCOMPARE(i18n.t(QStringLiteral("B")), QStringLiteral("late b"));
        QCOMPARE(i18n.t(QStringLiteral("A")), QStringLiteral("app a"));
        QCOMPARE(i18n.tables().value(QStringLiteral("en")).size(), 4);
    }

    void failedLoadLeavesTablesUnchanged_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        // The content is unused in this row, since no file is written when exists is false.
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("not JSON") << QByteArray("{\"A\": \"new a\",") << true;
        QTest::newRow("top level is a list") << QByteArray(R"(["A", "new a"])") << true;
        QTest::newRow("top level is a text") << QByteArray(R"("A")") << true;
        QTest::newRow("not UTF-8") << QByteArray("{\"A\": \"\xff\xfe\"}") << true;
        // The length, 15 bytes, is given explicitly because the constructor would otherwise stop
        // at the NUL and the row would test a merely cut-off text. The next row needs it for the
        // same reason.
        QTest::newRow("NUL inside a text") << QByteArray("{\"A\": \"new\0 a\"}", 15) << true;
        QTest::newRow("NUL after the object") << QByteArray("{\"A\": \"new a\"}\0", 15) << true;
        // The object around the nested part adds one level to the 16, hence 17. The two rows after
        // it go far deeper and must end as an ordinary failed load, not by using up the stack.
        QTest::newRow("17 levels") << "{\"A\": " + testsupport::deepJson(16) + "}" << true;
        QTest::newRow("30,000 objects") << testsupport::deepJson(30000, true) << true;
        QTest::newRow("30,000 arrays in an object") << "{\"A\": " + testsupport::deepJson(30000) + "}" << true;
    }
    void failedLoadLeavesTablesUnchanged() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        const QString good = writeFile("good.json", R"({"A": "old a", "B": "old b"})");
        const QString more = writeFile("more.json", R"({"A": "new a", "D": "new d"})");
        const QString bad = exists ? writeFile("bad.json", content) : m_dir.filePath("absent.json");
        KestI18n i18n;
        QVERIFY(testsupport::run(i18n.loadLangJson(QStringLiteral("en"), {good})).ok());
        // A copy to compare with after both failed loads.
        const auto before = i18n.tables();

        testsupport::LogCapture log;
        // The good file before the bad one must not be merged either.
        QVERIFY(testsupport::run(i18n.loadLangJson(QStringLiteral("en"), {more, bad})).ok());
        // For a locale that had no table, a failed load must not leave an empty one behind either.
        // As in the call before, the result is still ok: a failure shows only in the log, with one
        // line per call, and in the tables staying as they were.
        QVERIFY(testsupport::run(i18n.loadLangJson(QStringLiteral("cht"), {bad})).ok());
        QCOMPARE(i18n.tables(), before);
        QVERIFY(!i18n.tables().contains(QStringLiteral("cht")));
        QCOMPARE(log.lines().size(), 2);
        for (const QString &line : log.lines())
            QVERIFY2(line.contains(QStringLiteral("KestI18n")), qPrintable(line));
        // The look-up still works from the old table; "new a" would mean that more.json had been
        // merged before bad.json failed.
        QCOMPARE(i18n.t(QStringLiteral("A")), QStringLiteral("old a"));
    }

    void shippedFilesAreObjectsOfTexts() {
        for (const QString &code : KestI18n::localeCodes()) {
            for (const QString &file : {KestI18n::basicLangFile(code), KestI18n::appLangFile(code)}) {
                QFile f(QStringLiteral(":/") + file);
                QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
                // The files are parsed here without KestI18n, whose loader reports a failed load
                // as ok. This way a broken file is named together with its parse error.
                QJsonParseError error{};
                const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
                QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(file + error.errorString()));
                QVERIFY2(doc.isObject() && !doc.object().isEmpty(), qPrintable(file));
                const QJsonObject object = doc.object();
                // A value of another type would load without complaint and then show as its key on
                // the screen.
                for (auto it = object.constBegin(); it != object.constEnd(); ++it)
                    QVERIFY2(it.value().isString(), qPrintable(file + QStringLiteral(": ") + it.key()));
            }
        }
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the generated .moc file has to be
// included after it.
QTEST_MAIN(TestI18n)
#include "test_i18n.moc"
