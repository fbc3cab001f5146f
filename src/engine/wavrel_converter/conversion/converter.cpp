#include "wavrel_converter/conversion/converter.h"

#include "wavrel_converter/conversion/converter_detail.h"
#include "wavrel_converter/conversion/wav_header.h"

#include "wavrel_converter/conversion/blocking_queue.h"
#include "wavrel_converter/conversion/pending_output.h"
#include "wavrel_converter/platform/descriptor_limit.h"
#include "wavrel_converter/platform/file_identity.h"
#include "wavrel_converter/platform/regular_file.h"
#include "wavrel_converter/storage/output_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <climits>
#include <numeric>
#include <thread>
#include <vector>

namespace wavrel::converter {

namespace {

// The keys under which a path names a file; two paths with a key in common name one file.
// One key is the path with the folders that exist resolved (symbolic links, "..") and
// compared as Windows and macOS compare names; an existing file has a second one, its
// device and inode, which a hard link or a bind mount shares.
class SameFileKeys {
public:
    QStringList of(const QString& path) {
        const QFileInfo info(path);
        QStringList keys{QDir(resolved_folder(info.absolutePath()))
                             .filePath(info.fileName())
                             .normalized(QString::NormalizationForm_C)
                             .toCaseFolded()};
        if (const QString identity = platform::file_identity(path); !identity.isEmpty()) {
            keys << identity; // never a path: paths are absolute here
        }
        return keys;
    }

private:
    // The outputs of a run share a few folders, each resolved once.
    QHash<QString, QString> resolved_;

    QString resolved_folder(const QString& folder) {
        auto known = resolved_.constFind(folder);
        if (known != resolved_.constEnd()) {
            return *known;
        }
        // The deepest folder that exists is resolved; the parts below it stay as written.
        QString existing = QDir::cleanPath(folder);
        QStringList below;
        QString canonical = QFileInfo(existing).canonicalFilePath();
        while (canonical.isEmpty() && !QDir(existing).isRoot()) {
            below.prepend(QFileInfo(existing).fileName());
            existing = QFileInfo(existing).path();
            canonical = QFileInfo(existing).canonicalFilePath();
        }
        QString resolved = canonical.isEmpty() ? existing : canonical;
        for (const QString& part : below) {
            resolved = QDir(resolved).filePath(part);
        }
        resolved_.insert(folder, resolved);
        return resolved;
    }
};

// How many workers the limit of open files allows; at that limit child processes and
// files can no longer be opened.
int workers_within_descriptor_limit() {
    // Descriptors that the program keeps open besides its workers' (standard streams, Qt's
    // own, settings and history), and the most a worker holds at once: the pipes of its
    // child process and the input file it reads a header from.
    constexpr qint64 DESCRIPTORS_KEPT = 32;
    constexpr qint64 DESCRIPTORS_PER_WORKER = 8;
    const std::optional<qint64> limit = platform::open_file_limit();
    if (!limit) {
        return INT_MAX;
    }
    const qint64 spare = std::max<qint64>(*limit - DESCRIPTORS_KEPT, 0);
    return int(std::clamp<qint64>(spare / DESCRIPTORS_PER_WORKER, 1, INT_MAX));
}

// Each worker runs an ffmpeg of its own, which already uses several processors; far more
// workers than processors only share them, and every one costs a thread, a child process
// and descriptors. Qt answers 1 when the number of logical processors is not known.
int worker_count(int max_workers) {
    const int processors = QThread::idealThreadCount();
    const int wanted = max_workers > 0 ? max_workers : processors;
    return std::min({wanted, 4 * processors, workers_within_descriptor_limit()});
}

// The lengths of all entries, index for index, read on up to `workers` threads at once:
// ffprobe takes a moment per file. 0 seconds for an entry whose length cannot be read, and
// for one that is no regular file, which ffprobe would wait on for ever (a pipe); converting
// it tells why. A stop request ends the reading at once; the rest stay unknown.
QList<InputLength> entry_lengths(const QList<FileEntry>& entries, const QString& ffprobe_path,
                                 int workers, std::stop_token stop) {
    // Each thread writes its own elements; a std::vector never shares or moves them.
    std::vector<InputLength> lengths(size_t(entries.size()));
    std::atomic<qsizetype> next_entry{0};
    const auto read_entries = [&] {
        for (qsizetype index = next_entry++; index < entries.size() && !stop.stop_requested();
             index = next_entry++) {
            const QString& path = entries[index].full_path;
            try {
                if (platform::non_regular_kind(path).isEmpty()) {
                    lengths[size_t(index)] = read_input_length(entries[index], ffprobe_path, stop);
                }
                // The reason the file list showed for it, rather than that no length was found.
                if (lengths[size_t(index)].seconds <= 0.0 &&
                    lengths[size_t(index)].problem.isEmpty()) {
                    lengths[size_t(index)].problem = wav_problem(path);
                }
            } catch (const Error& error) {
                lengths[size_t(index)].problem = error.text();
            }
        }
    };
    std::vector<std::jthread> readers;
    for (int i = 0; i < workers; ++i) {
        readers.emplace_back(read_entries);
    }
    readers.clear(); // joins them
    return {lengths.begin(), lengths.end()};
}

// An entry whose output a run asked to keep: not converted, and never counted as converted.
ConversionResult kept_output(int index, const QString& output) {
    return {index, QFileInfo(output).fileName(), Outcome::skipped, "schon vorhanden"};
}

// How an entry's output is made with these settings: the channel choice counts only for a
// multitrack without channel positions, as its header tells.
Json entry_made_with(const AudioSettings& audio, const AudioFormat& format) {
    const bool mixed = format.channels > 2 && !format.channels_assigned;
    return output_settings::made_with(audio, mixed ? format.channels : 0);
}

// The memory of how outputs were made only spares a question later: a run never fails for it.
void remember_written(const QList<output_settings::Written>& written) {
    try {
        output_settings::remember(written);
    } catch (const Error&) {
    }
}

} // namespace

QList<qsizetype> _start_order(const QList<double>& durations) {
    QList<qsizetype> order(durations.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return durations[a] > durations[b]; });
    return order;
}

QStringList _plan_output_paths(const QList<FileEntry>& entries, const QString& export_dir,
                               bool use_subdirs, const QString& output_format) {
    const auto copy_path = [&](const FileEntry& entry, int copy) {
        return entry_output_path(entry, export_dir, use_subdirs, output_format, copy);
    };
    SameFileKeys keys;
    const auto names_one_of = [](const QStringList& path_keys, const QSet<QString>& set) {
        return std::any_of(path_keys.begin(), path_keys.end(),
                           [&](const QString& key) { return set.contains(key); });
    };
    QSet<QString> inputs;
    QSet<QString> own_names;
    for (const FileEntry& entry : entries) {
        for (const QString& key : keys.of(entry.full_path)) {
            inputs.insert(key);
        }
        for (const QString& key : keys.of(copy_path(entry, 1))) {
            own_names.insert(key);
        }
    }

    // An entry keeps its own name unless an earlier entry has it or it names an input of
    // the run. A replacement avoids every input and every entry's own name, so that the
    // entries that collide with nothing all keep theirs.
    QSet<QString> claimed;
    const auto free_for_copy = [&](const QString& path) {
        const QStringList path_keys = keys.of(path);
        return !names_one_of(path_keys, claimed) && !names_one_of(path_keys, inputs) &&
               !names_one_of(path_keys, own_names);
    };
    QStringList planned;
    for (const FileEntry& entry : entries) {
        QString path = copy_path(entry, 1);
        const QStringList own_keys = keys.of(path);
        if (names_one_of(own_keys, claimed) || names_one_of(own_keys, inputs)) {
            int copy = 2;
            while (!free_for_copy(copy_path(entry, copy))) {
                ++copy;
            }
            path = copy_path(entry, copy);
        }
        for (const QString& key : keys.of(path)) {
            claimed.insert(key);
        }
        planned << path;
    }
    return planned;
}

qsizetype existing_output_count(const BatchRequest& request) {
    const QStringList outputs =
        _plan_output_paths(request.entries, request.export_dir, request.use_subdirs,
                           request.audio_settings.output_format);
    return std::count_if(outputs.begin(), outputs.end(),
                         [](const QString& output) { return QFileInfo::exists(output); });
}

ExistingOutputs existing_outputs(const BatchRequest& request) {
    const QStringList outputs =
        _plan_output_paths(request.entries, request.export_dir, request.use_subdirs,
                           request.audio_settings.output_format);
    ExistingOutputs existing;
    std::optional<Json> records;
    for (const QString& output : outputs) {
        if (!QFileInfo::exists(output)) {
            continue;
        }
        ++existing.count;
        if (!records) {
            records = output_settings::read_records();
        }
        const std::optional<Json> before = output_settings::recorded(*records, output);
        if (!before) {
            ++existing.unknown;
            continue;
        }
        const Json now = output_settings::made_with(request.audio_settings,
                                                    json_int(*before, "mixed_channels", 0));
        const QString difference = output_settings::first_difference(*before, now);
        if (!difference.isEmpty()) {
            ++existing.other_settings;
            if (existing.first_difference.isEmpty()) {
                existing.first_difference = difference;
            }
        }
    }
    return existing;
}

void run_batch_conversion(const BatchRequest& request, const ProgressCallback& progress_callback,
                          const CompletionCallback& completion_callback, std::stop_token stop,
                          const DurationsCallback& durations_callback) {
    // Plain references rather than a structured binding: Clang before 16 cannot capture a
    // binding in a lambda.
    const QList<FileEntry>& entries = request.entries;
    const ExportMetadata& meta = request.meta;
    const AudioSettings& audio = request.audio_settings;
    const ToolPaths tools = _ensure_ffmpeg(stop);
    keep_encoder_check(tools.ffmpeg);
    const std::optional<metadata::CoverImage> cover = run_cover(meta, audio);
    const QStringList outputs =
        _plan_output_paths(entries, request.export_dir, request.use_subdirs, audio.output_format);
    QStringList output_folders;
    for (const QString& output : outputs) {
        output_folders << QFileInfo(output).path();
    }
    remove_abandoned_temporaries(QStringList{request.export_dir} + output_folders);
    OutputRun run;
    const qsizetype worker_total =
        std::min<qsizetype>(worker_count(request.max_workers), entries.size());
    const QList<InputLength> lengths =
        entry_lengths(entries, tools.ffprobe, int(worker_total), stop);
    QList<double> durations;
    for (const InputLength& length : lengths) {
        durations << length.seconds;
    }
    if (durations_callback) {
        durations_callback(durations);
    }

    BlockingQueue<ConversionResult> finished;
    QStringList succeeded;
    QList<FailedFile> failed;
    QList<FileNote> notes;
    QList<output_settings::Written> written;
    // Each worker takes the next entry in the start order until none is left. Only the start
    // follows the durations: indexes, outputs and track numbers stay those of the list.
    const QList<qsizetype> order = _start_order(durations);
    std::atomic<qsizetype> next_start{0};
    const auto convert_entries = [&] {
        for (qsizetype start = next_start++; start < order.size(); start = next_start++) {
            const qsizetype index = order[start];
            finished.push(request.only_missing && QFileInfo::exists(outputs[index])
                              ? kept_output(int(index), outputs[index])
                              : convert_entry_to(entries[index], int(index), outputs[index],
                                                 lengths[index], meta, cover, tools, audio, 0,
                                                 progress_callback, stop, run));
        }
    };
    // Declared after everything the workers use: should a callback throw, the workers are
    // joined before their data goes away.
    std::vector<std::jthread> workers;
    for (qsizetype i = 0; i < worker_total; ++i) {
        workers.emplace_back(convert_entries);
    }
    for (qsizetype taken = 0; taken < entries.size(); ++taken) {
        const ConversionResult result = finished.pop();
        if (result.outcome == Outcome::ok) {
            succeeded.append(result.name);
            written.append(
                {outputs[result.index], entry_made_with(audio, lengths[result.index].format)});
            if (!result.note.isEmpty()) {
                notes.append({result.name, result.note, result.index});
            }
        } else {
            failed.append({result.name, result.error, result.index, result.outcome});
        }
        if (progress_callback) {
            progress_callback(result.index, 100, result.name, result.outcome);
        }
    }
    // Joins the workers, so no report of this batch can follow the completion.
    workers.clear();
    remember_written(written);
    if (completion_callback) {
        completion_callback(succeeded, failed, notes);
    }
}

} // namespace wavrel::converter
