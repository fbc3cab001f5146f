#include "results_json.h"

#include <QDir>

namespace wavrel::cli {

Json results_document(const QString& export_folder, int total, const QStringList& succeeded,
                      const QList<converter::FailedFile>& failed, bool cancelled) {
    Json names = Json::array();
    for (const QString& name : succeeded) {
        names.push_back(to_utf8(name));
    }
    Json failures = Json::array();
    for (const converter::FailedFile& failure : failed) {
        failures.push_back({{"name", to_utf8(failure.name)}, {"error", to_utf8(failure.error)}});
    }
    return {
        {"export_folder", to_utf8(QDir::toNativeSeparators(export_folder))},
        {"total", total},
        {"succeeded_count", succeeded.size()},
        {"failed_count", failed.size()},
        {"cancelled", cancelled},
        {"succeeded", names},
        {"failed", failures},
    };
}

} // namespace wavrel::cli
