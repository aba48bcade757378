#pragma once
// Text from outside (a gateway's name, a file's content, a reason quoting either) on its way to a
// terminal or a script: control characters must not act on the terminal nor forge lines or fields.
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

class KestEscape {
public:
    KestEscape() = delete;

    // Every C0 control (tab and line feed included), DEL and every C1 control (U+0080 to U+009F)
    // as \xNN with two upper-case hex digits; everything else unchanged.
    static QString controls(const QString &text);

    // Compact JSON on one line in UTF-8 with every C0, DEL and C1 control inside strings escaped
    // as \u00nn (the JSON library escapes C0 only); invalid UTF-8 in strings becomes U+FFFD.
    static std::string json(const nlohmann::ordered_json &value);
};
