/*
 * Puts checks in front of the JSON library: a text is scanned for NUL bytes and deep nesting
 * before the parser builds anything, and numbers are range-checked before they become int.
 * Unsuitable text fails with the library's parse_error, an unsuitable value with KestError. The
 * functions share no state.
 */
#include "kest/kest_json.h"

#include "kest/kest.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

int kestJsonToInt(const nlohmann::ordered_json &value, const QString &what) {
    constexpr auto lo = std::numeric_limits<int>::min();
    constexpr auto hi = std::numeric_limits<int>::max();
    // Unsigned must be asked first, because is_number_integer() is true for unsigned values too:
    // 18446744073709551615 read as a signed 64-bit number would turn into -1 and pass.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(hi))
            return static_cast<int>(v);
    } else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= lo && v <= hi)
            return static_cast<int>(v);
    } else if (value.is_number_float()) {
        // Cut before the comparison, so 2147483647.9 still fits and -2.7 gives -2. The range is
        // checked before the cast, since converting a double beyond int is undefined.
        const double v = std::trunc(value.get<double>());
        if (std::isfinite(v) && v >= lo && v <= hi)
            return static_cast<int>(v);
    } else {
        throw KestError(QStringLiteral("%1 must be a number, but is %2").arg(what, QLatin1String(value.type_name())));
    }
    throw KestError(QStringLiteral("%1 is out of range: %2").arg(what, QString::fromStdString(value.dump())));
}

int kestJsonIntMember(const nlohmann::ordered_json &object, const char *key, const QString &record) {
    const auto it = object.find(key);
    // find() gives end() for a value that is not an object, so that yields 0 as well.
    if (it == object.end() || it->is_null())
        return 0;
    return kestJsonToInt(*it, QStringLiteral("%1 member \"%2\"").arg(record, QLatin1String(key)));
}

std::size_t kestJsonTooDeepAt(std::string_view text, int maxDepth) {
    int depth = 0;
    const char *const begin = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Past the string, to its closing quote; most of a file is strings, and memchr goes
            // through them many bytes at a time.
            for (++i; i < text.size(); ++i) {
                const auto *quote = static_cast<const char *>(std::memchr(begin + i, '"', text.size() - i));
                // An unclosed string runs to the end of the text and ends the scan; reporting it
                // is left to the parser.
                const std::size_t end = quote ? std::size_t(quote - begin) : text.size();
                // A backslash before the quote may escape it, so the search resumes after the
                // escaped character. In "a\"[" the quote at offset 3 is skipped that way and the
                // bracket at 4 is not counted.
                const auto *backslash = static_cast<const char *>(std::memchr(begin + i, '\\', end - i));
                if (backslash) {
                    i = std::size_t(backslash - begin) + 1;   // the escaped character is skipped too
                    continue;
                }
                i = end;
                break;
            }
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A closing bracket with nothing open is ignored; a negative depth would let later
            // nesting pass the limit.
            --depth;
        }
    }
    return std::string_view::npos;
}

nlohmann::ordered_json kestJsonParse(std::string_view text) {
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) {
        // The library counts bytes from 1, hence the offset plus one.
        throw nlohmann::ordered_json::parse_error::create(
            101, nul + 1, "syntax error while parsing value - a NUL byte is no part of a JSON text", nullptr);
    }
    const auto deep = kestJsonTooDeepAt(text);
    if (deep != std::string_view::npos) {
        throw nlohmann::ordered_json::parse_error::create(
            101, deep + 1,
            "syntax error while parsing value - nested deeper than " + std::to_string(kKestJsonMaxDepth) + " levels",
            nullptr);
    }
    return nlohmann::ordered_json::parse(text);
}
