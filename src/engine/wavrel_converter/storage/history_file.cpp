#include "wavrel_converter/storage/history_file.h"

#include "wavrel_converter/storage/json_file.h"

#include <QList>

namespace wavrel::history_file {

namespace {

// What the written form puts around an element: ",\n" before it (just "\n" after the "["
// of an empty array) and "\n]" after the last one.
constexpr qsizetype ELEMENT_FRAME = 4;

bool is_json_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The entry as written_json writes an element of an array: each line indented by two
// blanks. JSON strings hold no raw line breaks, so every line break is one of the form's.
QByteArray as_array_element(const Json& entry) {
    QByteArray element = "  " + written_json(entry);
    element.replace('\n', "\n  ");
    return element;
}

// The array's bytes up to the end of its last element, its closing bracket and the blanks
// around that cut off. The bytes were checked to be a JSON array.
QByteArrayView open_array(QByteArrayView array) {
    const auto without_blanks_before = [array](qsizetype end) {
        while (end > 0 && is_json_blank(array[end - 1])) {
            --end;
        }
        return end;
    };
    const qsizetype closing_bracket = without_blanks_before(array.size()) - 1;
    return array.first(without_blanks_before(closing_bracket));
}

qint64 size_with_element(QByteArrayView open, const QByteArray& element) {
    return open.size() + element.size() + ELEMENT_FRAME;
}

void write_with_element(const QString& path, QByteArrayView open, const QByteArray& element) {
    const bool first_element = open.endsWith('[');
    json_file::write_bytes(path, {open, first_element ? "\n" : ",\n", element, "\n]"});
}

// The positions of the commas between the top-level elements of a JSON array (checked
// before). Strings are stepped over with their escapes: their text may hold any bracket
// or comma.
QList<qsizetype> element_separators(QByteArrayView array) {
    QList<qsizetype> commas;
    int depth = 0;
    bool in_string = false;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const char c = array[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 1) {
            commas << i;
        }
    }
    return commas;
}

// Writes the oldest elements of the open array to an archive file beside `path`, as few as
// leave the rest with the new element within KEPT_AFTER_ARCHIVING; answers the open array
// of the rest. The archive holds the elements' bytes as they were, so it is never larger
// than the history it came from and reads as that did.
QByteArray archive_oldest(const QString& path, QByteArrayView open, const QByteArray& element,
                          QString& archive) {
    const qint64 room = KEPT_AFTER_ARCHIVING - element.size() - ELEMENT_FRAME;
    qsizetype cut = open.size();
    for (const qsizetype comma : element_separators(open)) {
        if (open.size() - comma <= room) {
            cut = comma;
            break;
        }
    }
    archive = json_file::dated_path(path, "archiv");
    json_file::write_bytes(archive, {open.first(cut), "\n]"});
    return "[" + open.sliced(std::min(cut + 1, open.size())).toByteArray();
}

} // namespace

Appended append(const QString& path, const Json& entry) {
    Appended appended;
    json_file::BytesRead stored = json_file::read_bytes(path);
    if (stored.found != json_file::Found::Document || !is_json_array(stored.content)) {
        // A folder, pipe or device is left alone: the write below refuses it.
        if (stored.found == json_file::Found::Unreadable ||
            stored.found == json_file::Found::Document) {
            appended.set_aside = json_file::set_aside_unreadable(path);
        }
        stored.content = "[]";
    }
    const QByteArray element = as_array_element(entry);
    QByteArrayView open = open_array(stored.content);
    QByteArray kept;
    if (size_with_element(open, element) > json_file::MAX_FILE_SIZE) {
        // Archived first: a crash before the history is replaced then leaves those entries
        // in both files, never in neither.
        kept = archive_oldest(path, open, element, appended.archived_to.emplace());
        open = kept;
    }
    write_with_element(path, open, element);
    return appended;
}

} // namespace wavrel::history_file
