#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <string_view>

namespace wavrel {

// Keeps keys in document order, as the settings and history files need.
using Json = nlohmann::ordered_json;

// Readers for a record whose values may be missing or of an unexpected type (a
// hand-edited settings file): they fall back instead of throwing.
QString json_text(const Json& record, std::string_view key, const QString& fallback);
bool json_bool(const Json& record, std::string_view key, bool fallback);

inline QString to_qstring(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string to_utf8(const QString& text) { return text.toStdString(); }

} // namespace wavrel
