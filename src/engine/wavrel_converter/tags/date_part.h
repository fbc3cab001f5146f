#pragma once

#include <QDate>
#include <QString>
#include <optional>

// The date part of an export folder's name ("260406Mo"): six digits YYMMDD and the German
// weekday abbreviation. One rule for every front end, so that a value the command line
// refuses is refused in the window too.
namespace wavrel::metadata {

struct DatePartCheck {
    // The day the date part names; nothing when it is not a valid date part.
    std::optional<QDate> date;
    // Why it is not, in German, naming the right form or the right weekday; empty when valid.
    QString problem;
};

// Checks a date part as typed (blanks around it ignored): six digits that form a real date
// in 2000 to 2099 and the abbreviation Mo to So of that date's weekday. A weekday that does
// not match is refused with the right one named ("06.04.2026 ist ein Montag: 260406Mo").
DatePartCheck check_date_part(const QString& text);

// The day the proposals for album and year come from: the date part's day while it is
// valid, else `today`.
QDate proposal_date(const QString& date_part, const QDate& today);

} // namespace wavrel::metadata
