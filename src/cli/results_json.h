#pragma once

#include "wavrel_converter/common/json.h"
#include "wavrel_converter/common/records.h"

#include <QString>
#include <QStringList>

namespace wavrel::cli {

// The results of a run for --json: the export folder in the platform's notation (as in the
// history), the counts, the names written, the failures and the files a stop cut short or
// never started (each with its message and outcome "failed" or "cancelled"), the outputs
// kept instead of converted (`skipped`, outcome "skipped", counted apart from the converted
// ones), all in the order the files finished, and whether a signal cut the run short; last
// the notes on files written (each with the name written and its note).
Json results_document(const QString& export_folder, int total, const QStringList& succeeded,
                      const QList<converter::FailedFile>& failed,
                      const QList<converter::FileNote>& notes, bool cancelled);

} // namespace wavrel::cli
