/*
 * Turns typed text such as "260406Mo" into a date, or into a German explanation of what is wrong
 * with it. The check goes from shape to calendar to weekday and stops at the first failure, so a
 * later step can rely on the earlier ones. Proposals run the same check but keep only its date.
 */
#include "wavrel_converter/tags/date_part.h"

#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/tags/metadata.h"

#include <QRegularExpression>
#include <QStringList>

namespace wavrel::metadata {

namespace {

// Indexed like config::WEEKDAY_SHORT_DE, Monday first.
const QStringList WEEKDAY_NAMES_DE{"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                   "Freitag", "Samstag",  "Sonntag"};

QString expected_form() {
    return QString("Erwartet: sechs Ziffern (JJMMTT) und ein Wochentag %1, z. B. 260406Mo.")
        .arg(config::WEEKDAY_SHORT_DE.join('/'));
}

} // namespace

DatePartCheck check_date_part(const QString& text) {
    const QString date_part = text.trimmed();
    static const QRegularExpression form(
        QString("^([0-9]{2})([0-9]{2})([0-9]{2})(%1)$").arg(config::WEEKDAY_SHORT_DE.join('|')));
    const QRegularExpressionMatch match = form.match(date_part);
    if (!match.hasMatch()) {
        return {std::nullopt,
                QString("\"%1\" ist kein Datumsteil. %2").arg(date_part, expected_form())};
    }
    // The pattern admits only ASCII digits, so toInt cannot fail: "260406Mo" gives 2000 + 26, 4
    // and 6.
    const QDate date(2000 + match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    if (!date.isValid()) {
        return {std::nullopt,
                QString("\"%1\" ist kein gültiges Datum (JJMMTT).").arg(date_part.left(6))};
    }
    // Qt counts Monday as 1 and Sunday as 7, hence the minus one. An invalid date would give 0 and
    // index -1, so the validity test must come first.
    if (match.captured(4) != config::WEEKDAY_SHORT_DE.at(date.dayOfWeek() - 1)) {
        return {std::nullopt,
                QString("%1 ist ein %2: %3")
                    .arg(date.toString("dd.MM.yyyy"), WEEKDAY_NAMES_DE.at(date.dayOfWeek() - 1),
                         generate_date_part(date))};
    }
    return {date, QString()};
}

QDate proposal_date(const QString& date_part, const QDate& today) {
    return check_date_part(date_part).date.value_or(today);
}

} // namespace wavrel::metadata
