/*
 * Builds the JSON report of one run from the lists the batch leaves behind. The single failure
 * list is divided by outcome into three arrays through one shared lambda, and their counts are
 * read from those arrays, so a count and its list agree. The total and the cancelled flag are
 * passed on as the caller gives them, not worked out here.
 */
#include "results_json.h"

#include "wavrel_converter/run/export_run.h"

#include <QDir>

namespace wavrel::cli {

Json results_document(const QString& export_folder, int total, const QStringList& succeeded,
                      const QList<converter::FailedFile>& failed,
                      const QList<converter::FileNote>& notes, bool cancelled) {
    // An explicit array, so that a run without successes gives [] where a default Json would stay
    // null.
    Json names = Json::array();
    for (const QString& name : succeeded) {
        names.push_back(to_utf8(name));
    }
    // Each entry not converted carries its outcome: a stop is no fault of the file.
    const auto records = [&failed](converter::Outcome outcome, const char* word) {
        Json list = Json::array();
        for (const converter::FailedFile& file : export_run::with_outcome(failed, outcome)) {
            // Each inner pair begins with a string, which makes the library build an object here
            // and not an array of arrays.
            list.push_back(
                {{"name", to_utf8(file.name)}, {"error", to_utf8(file.error)}, {"outcome", word}});
        }
        return list;
    };
    const Json failures = records(converter::Outcome::failed, "failed");
    const Json stopped = records(converter::Outcome::cancelled, "cancelled");
    const Json kept = records(converter::Outcome::skipped, "skipped");
    Json noted = Json::array();
    for (const converter::FileNote& file : notes) {
        noted.push_back({{"name", to_utf8(file.name)}, {"note", to_utf8(file.note)}});
    }
    return {
        {"export_folder", to_utf8(QDir::toNativeSeparators(export_folder))},
        {"total", total},
        {"succeeded_count", succeeded.size()},
        {"failed_count", failures.size()},
        {"cancelled_count", stopped.size()},
        {"skipped_count", kept.size()},
        {"cancelled", cancelled},
        {"succeeded", names},
        {"failed", failures},
        {"cancelled_files", stopped},
        {"skipped", kept},
        {"notes", noted},
    };
}

} // namespace wavrel::cli
