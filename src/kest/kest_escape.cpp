#include "kest/kest_escape.h"

namespace {
bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void appendHex(std::string &out, unsigned value) {
    static const char digits[] = "0123456789abcdef";
    out += "\\u00";
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}
} // namespace

QString KestEscape::controls(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (isControl(c.unicode()))
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

std::string KestEscape::json(const nlohmann::ordered_json &value) {
    const std::string dumped = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Outside strings a dump holds only ASCII punctuation, digits and letters, so every DEL byte
    // and every two-byte UTF-8 sequence of U+0080 to U+009F (C2 80 to C2 9F) lies inside a string.
    std::string out;
    out.reserve(dumped.size());
    for (std::size_t i = 0; i < dumped.size(); ++i) {
        const auto byte = static_cast<unsigned char>(dumped[i]);
        if (byte == 0x7F) {
            appendHex(out, byte);
        } else if (byte == 0xC2 && i + 1 < dumped.size() && static_cast<unsigned char>(dumped[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(dumped[i + 1]) <= 0x9F) {
            appendHex(out, static_cast<unsigned char>(dumped[i + 1]));
            ++i;
        } else {
            out += dumped[i];
        }
    }
    return out;
}
