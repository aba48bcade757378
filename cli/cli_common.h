#pragma once
// What the base of zel2dali-cli (zel_cli.cpp) and several of its commands (commands/*.cpp) share.
// Internal to the program; a helper that one command uses stays in that command's file.
#include "kest/control_gear.h"

#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>

namespace CliCommon {

using Json = nlohmann::ordered_json;

inline const QString kProgram = QStringLiteral("zel2dali-cli");

// A text from a gateway or a file with its control characters escaped, fit for a terminal.
QString esc(const QString &s);
// "-" names stdout where a command writes a file.
bool isStdoutPath(const QString &path);
// "2:05": the time a long step has taken so far.
QString minutesSeconds(qint64 ms);
// The gear's short addresses: "3, 4, 7".
QString shortAddressList(const QList<ControlGear> &gear);
// "DALI line 2 DMX patch" for the n-th table a restore writes.
QString tableName(int index);
// Gateways sort by this: by address, what is not an IPv4 address last.
quint32 ipOrder(const QString &ip);

} // namespace CliCommon
