/*
 * Turns a release tag into a list of whole numbers and orders two such lists, in the order
 * tag_version, version_numbers, is_newer, with one unreadable piece making the whole version
 * unreadable.
 */
#include "wavrel_converter/update/version_number.h"

#include <algorithm>

namespace wavrel::updater {

namespace {

// Decimal digits with an optional sign; white space around the piece does not count.
std::optional<qlonglong> whole_number(const QString& piece) {
    const QString text = piece.trimmed();
    // Skipping the sign makes a lone "+" leave no digits, so it is refused like the empty piece in
    // "2..1".
    const qsizetype first_digit = text.startsWith('+') || text.startsWith('-') ? 1 : 0;
    if (text.size() == first_digit || !std::all_of(text.begin() + first_digit, text.end(),
                                                   [](QChar c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // A run of digits can still exceed 64 bits; ok is then false.
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

} // namespace

QString tag_version(const QString& tag) {
    QString text = tag;
    while (text.startsWith('v')) {
        text.remove(0, 1);
    }
    return text;
}

std::optional<QList<qlonglong>> version_numbers(const QString& version) {
    QList<qlonglong> numbers;
    for (const QString& piece : version.split('.')) {
        const std::optional<qlonglong> number = whole_number(piece);
        if (!number) {
            return std::nullopt;
        }
        numbers << *number;
    }
    return numbers;
}

bool is_newer(const QList<qlonglong>& candidate, const QList<qlonglong>& running) {
    // With 2.9.0 running, 2.10.0 is newer because 9 < 10; equal lists give false.
    return std::ranges::lexicographical_compare(running, candidate);
}

} // namespace wavrel::updater
