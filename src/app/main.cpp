#include "core/dali_app_profile.h"
#include "kest/kest_port_lock.h"
#include "my_app.h"
#include "zel_build_settings.h"

#include <QApplication>
#include <QCommandLineParser>

namespace {

void describe(QCommandLineParser &parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Commissioning tool for ZEL-2-DALI Ethernet-to-DALI lighting gateways.\n"
        "\n"
        "Finds the gateways on the local network (UDP port 57277), searches their two DALI lines for\n"
        "control gear and addresses them, sets and tests the gear, edits the DMX and Zel patch tables,\n"
        "backs a gateway's configuration up and restores it, and maintains the gateway. The known\n"
        "gateways, the chosen language and the window's place are kept in the user's settings\n"
        "(on Linux ~/.config/ZEL/ZEL-2-DALI.conf); search logs go to the Documents folder."));
    parser.addHelpOption();
    parser.addVersionOption();
}

// --version and --help answer without a window system (a terminal over ssh, a package check).
bool asksForInfoOnly(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--version" || a == "-v" || a == "--help" || a == "-h" || a == "-?")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[]) {
    // The preferences store (gateway list, chosen language) is keyed by these names.
    // The command line reaches them through DaliAppProfile too.
    QCoreApplication::setOrganizationName(DaliAppProfile::organization);
    QCoreApplication::setApplicationName(DaliAppProfile::application);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(zel::build::appVersion));

    if (asksForInfoOnly(argc, argv)) {
        QCoreApplication core(argc, argv);
        QCommandLineParser parser;
        describe(parser);
        parser.parse(QCoreApplication::arguments());   // Qt's own options (-platform, ...) are no error here
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();   // both exit
        parser.showHelp();
    }

    QApplication app(argc, argv);
    KestPortLock::setProgramKind(KestPortLock::kTool);
    // Qt's own options (-platform, -style, ...) are gone from the arguments by now; anything
    // else unknown is refused with a message instead of being ignored.
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);

    QGuiApplication::setDesktopFileName(QString::fromLatin1(zel::build::appId));
    QApplication::setWindowIcon(MyApp::windowIcon());

    // The debug hotkey is an application shortcut owned by the main screen; none outlives a run,
    // so there is nothing left from an earlier run to unregister.
    MyApp window;
    window.show();
    return app.exec();
}
