#pragma once

#include "wavrel_converter/common/records.h"
#include "wavrel_converter/conversion/file_conversion.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <stop_token>

// The batch: the durations of its entries, the order in which they start, the planned
// output names, and the pool of workers that converts them one file at a time. Uses one
// file's conversion, the FFmpeg programs and the pending outputs.
namespace wavrel::converter {

// The end of a batch: the names written, the entries not converted (failed or cancelled),
// and the notes on files written (their loudness left as recorded), each in the order the
// files finished.
using CompletionCallback = std::function<void(
    const QStringList& succeeded, const QList<FailedFile>& failed, const QList<FileNote>& notes)>;

// The seconds of audio of every entry, index for index, reported once by a batch on the
// thread that runs it, before its first file starts; 0 for an entry whose duration could
// not be read (that entry fails when its turn comes, as it would without the report).
using DurationsCallback = std::function<void(const QList<double>& seconds)>;

// How many entries of the request have a file at their planned output path already.
qsizetype existing_output_count(const BatchRequest& request);

// The outputs of a request that exist already, and what is known of how they were made.
struct ExistingOutputs {
    qsizetype count = 0;
    // Made with other settings than the request's.
    qsizetype other_settings = 0;
    // Made by an older version or by other means: how is not known.
    qsizetype unknown = 0;
    // The first of them that differs, in plain German ("Lautheit aus statt -16 LUFS").
    QString first_difference{};
};
ExistingOutputs existing_outputs(const BatchRequest& request);

// Converts every entry of the request on a pool of max_workers threads (the number of logical
// processors when 0 or less; at most four per processor and as many as the limit of open files
// allows) and blocks until all are finished, the pool's threads have ended and the
// completion callback has returned. Entries whose outputs would land on one file, or on an
// input of the run, are given distinct names ("Predigt (2).mp3"). Temporary files that
// runs ended by force left in the folders written to are removed first. The cover of tagged
// results is read once, before the first file starts, and so are the durations of all
// entries, several at a time. Files start longest first (equal durations in list order, an
// entry whose duration could not be read last), so that no long recording ends up converting
// alone at the end; everything else keeps the list order: indexes, output names, track
// numbers. Throws wavrel::Error, before any callback, when FFmpeg cannot be found or the
// cover cannot be used (metadata::load_cover). After a stop request no further file starts
// and the running ones are cut off; each of those ends with the outcome cancelled and
// without output, and the completion is reported as usual. With `only_missing` an entry
// whose planned output exists already is left as it is and reported among the entries not
// converted with the outcome skipped and that output's name. The settings every output was
// written with are remembered (output_settings), for a later run into the same folder.
void run_batch_conversion(const BatchRequest& request,
                          const ProgressCallback& progress_callback = {},
                          const CompletionCallback& completion_callback = {},
                          std::stop_token stop = {},
                          const DurationsCallback& durations_callback = {});

} // namespace wavrel::converter
