/*
 * Reads one key of a JSON record and gives the caller's fallback when the record is no object, the
 * key is absent or the value has another type.
 */
#include "json.h"

namespace wavrel {

namespace {
// The pointer leads into `record` and holds only while that lives unchanged.
const Json* member(const Json& record, std::string_view key) {
    if (!record.is_object()) {
        return nullptr;
    }
    auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}
} // namespace

QString json_text(const Json& record, std::string_view key, const QString& fallback) {
    const Json* value = member(record, key);
    return value && value->is_string() ? to_qstring(value->get<std::string>()) : fallback;
}

bool json_bool(const Json& record, std::string_view key, bool fallback) {
    // No conversion is tried: the number 1 or the text "true" gives the fallback.
    const Json* value = member(record, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

} // namespace wavrel
