#pragma once
// Reading integers from the JSON records the tool stores and exchanges.
#include <QString>
#include <nlohmann/json.hpp>
#include <cstddef>
#include <string_view>

// A JSON number as an int, fractions cut off. Anything else, null included, or a number beyond
// int fails with a KestError that begins with `what`.
int kestJsonToInt(const nlohmann::ordered_json &value, const QString &what);

// A member of a JSON object as an int: missing or null gives 0, otherwise as kestJsonToInt with
// the text `record` member "key".
int kestJsonIntMember(const nlohmann::ordered_json &object, const char *key, const QString &record);

// How deep arrays and objects may nest in any JSON the tool reads: its own formats need three. A
// deeper value would overflow the stack when the library copies or compares it.
inline constexpr int kKestJsonMaxDepth = 16;

// The byte offset of the first bracket that opens a level beyond maxDepth, or npos. Brackets inside
// strings do not count; the text need not be valid JSON.
std::size_t kestJsonTooDeepAt(std::string_view text, int maxDepth = kKestJsonMaxDepth);

// Parses a whole JSON text. The JSON library stops reading at a NUL byte and would take whatever
// came before it, so a text holding one is refused with the library's own parse_error, exactly
// like a text that is not JSON at all; so is a text nested deeper than kKestJsonMaxDepth, before
// anything of it is built.
nlohmann::ordered_json kestJsonParse(std::string_view text);
