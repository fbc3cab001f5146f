#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string_view>

namespace wavrel {

// Keeps keys in document order, as the settings and history files need.
using Json = nlohmann::ordered_json;

// Readers for a record whose values may be missing or of an unexpected type (a
// hand-edited settings file): they fall back instead of throwing.
QString json_text(const Json& record, std::string_view key, const QString& fallback);
// The object under `key`; an empty object when it is missing or, hand-edited, not an
// object, so every reader of it falls back to its defaults.
const Json& json_object(const Json& record, std::string_view key);
bool json_bool(const Json& record, std::string_view key, bool fallback);
// A whole number that fits an int; a fraction, text or boolean is not one.
int json_int(const Json& record, std::string_view key, int fallback);

// How many objects and arrays a document may hold inside each other; the program's own
// files need three.
inline constexpr int MAX_JSON_DEPTH = 256;

// The document that UTF-8 text holds, or nothing when the text is not valid UTF-8, not
// valid JSON or nested deeper than MAX_JSON_DEPTH. A stop request ends the parsing at once,
// with nothing.
std::optional<Json> parse_json(const QByteArray& utf8, std::stop_token stop = {});

// Whether parse_json would answer an array for this text. Builds nothing, so it checks a
// file near the size limit in a fraction of the time and memory that parsing it takes.
bool is_json_array(QByteArrayView utf8);

// The document in the form every JSON file of the program is written in: UTF-8, two
// blanks of indent per level, ": " after keys, {} and [] when empty, characters outside
// ASCII as themselves, keys in document order, no line break at the end.
QByteArray written_json(const Json& document);

inline QString to_qstring(const std::string& utf8) {
    return QString::fromStdString(utf8);
}
inline std::string to_utf8(const QString& text) {
    return text.toStdString();
}

} // namespace wavrel
