#include "wavrel_converter/common/json.h"

#include <limits>

namespace wavrel {

namespace {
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

const Json& json_object(const Json& record, std::string_view key) {
    static const Json empty = Json::object();
    const Json* value = member(record, key);
    return value && value->is_object() ? *value : empty;
}

bool json_bool(const Json& record, std::string_view key, bool fallback) {
    const Json* value = member(record, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

int json_int(const Json& record, std::string_view key, int fallback) {
    const Json* value = member(record, key);
    if (!value || !value->is_number_integer()) {
        return fallback;
    }
    // The parser stores every non-negative number as unsigned.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        return number <= std::uint64_t(std::numeric_limits<int>::max()) ? int(number) : fallback;
    }
    const auto number = value->get<std::int64_t>();
    return number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()
               ? int(number)
               : fallback;
}

namespace {

// Thrown out of the parser's callback: the only way to leave it before the end of the text.
struct ParseStopped {};

} // namespace

std::optional<Json> parse_json(const QByteArray& utf8, std::stop_token stop) {
    // The parser itself does not recurse, but copying, merging and writing a document do:
    // one nested thousands of levels deep would overflow the stack there. Past the limit
    // the parser keeps nothing more and the document is refused.
    bool too_deep = false;
    const auto check_depth = [&too_deep, &stop](int depth, Json::parse_event_t event, const Json&) {
        if (stop.stop_requested()) {
            throw ParseStopped();
        }
        const bool opens =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= MAX_JSON_DEPTH) {
            too_deep = true;
        }
        return !too_deep;
    };
    // The parser rejects bytes that are not UTF-8 as invalid JSON.
    Json document;
    try {
        document = Json::parse(utf8.begin(), utf8.end(), check_depth, false);
    } catch (const ParseStopped&) {
        return std::nullopt;
    }
    if (too_deep || document.is_discarded()) {
        return std::nullopt;
    }
    return document;
}

namespace {

// Follows the parser through a text without keeping anything: the nesting depth as
// parse_json limits it, and whether the outermost value is an array.
class ArrayCheck {
public:
    bool outermost_is_array() const { return outermost_is_array_; }

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool key(Json::string_t&) { return true; }
    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    bool open(bool array) {
        if (depth_ == 0) {
            outermost_is_array_ = array;
        }
        return ++depth_ <= MAX_JSON_DEPTH;
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    bool outermost_is_array_ = false;
};

} // namespace

bool is_json_array(QByteArrayView utf8) {
    ArrayCheck check;
    // Any refusal (not UTF-8, not JSON, too deep) ends the walk with false, not with an
    // exception.
    return Json::sax_parse(utf8.begin(), utf8.end(), &check) && check.outermost_is_array();
}

QByteArray written_json(const Json& document) {
    // Strings reach the document from QString or from the parser, so they are valid UTF-8;
    // replacing instead of throwing keeps a save from failing over one bad character.
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray::fromStdString(text);
}

} // namespace wavrel
