#pragma once
// Where the desktop tool keeps the user's gateway list (its preferences) and data (the gear
// labels). The command-line program, which has a name of its own, reaches the same places through
// a Scope.
#include <QCoreApplication>
#include <QString>

namespace DaliAppProfile {

inline const QString organization = QStringLiteral("ZEL");
inline const QString application = QStringLiteral("ZEL-2-DALI");

// While it lives, QSettings() and QStandardPaths::AppDataLocation name the desktop tool's places.
class Scope {
public:
    Scope() : m_organization(QCoreApplication::organizationName()), m_application(QCoreApplication::applicationName()) {
        QCoreApplication::setOrganizationName(organization);
        QCoreApplication::setApplicationName(application);
    }
    ~Scope() {
        QCoreApplication::setOrganizationName(m_organization);
        QCoreApplication::setApplicationName(m_application);
    }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    QString m_organization;
    QString m_application;
};

} // namespace DaliAppProfile
