#pragma once

#include <QList>
#include <QString>
#include <optional>

// Version numbers as releases are tagged ("v2.1.0") and as the program knows its own
// ("2.1.0"): dot-separated whole numbers, compared number by number.
namespace wavrel::updater {

// The tag without its leading "v"s: "vv2.1.0" is "2.1.0".
QString tag_version(const QString& tag);

// The numbers of "2.1.0", white space around each piece allowed; nothing when a piece is
// no whole number.
std::optional<QList<qlonglong>> version_numbers(const QString& version);

// Whether `candidate` comes after `running`; a longer list is greater when the shorter
// is its beginning ("2.0.0.1" after "2.0.0").
bool is_newer(const QList<qlonglong>& candidate, const QList<qlonglong>& running);

} // namespace wavrel::updater
