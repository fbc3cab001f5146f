#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The plain values that travel between the engine and its front ends. Kept apart from the
// conversion API so that scanning a folder or drawing a list row needs nothing more.
namespace wavrel::converter {

// One input file of a batch. Its position in the batch's list is its index in every
// report, and index + 1 is its track number.
struct FileEntry {
    QString full_path;
    // The file's folder below the folder the user picked, in the platform's notation;
    // empty for a file directly in that folder and for files picked one by one.
    QString rel_dir;
    // Further files of the same recording that continue full_path, in order: parts a
    // recorder wrote when a file reached its size limit. Converted with it into one output.
    QStringList continuation{};
};

// How the conversion of one entry ended. A stop is not a failure of the file: it was
// never allowed to finish. A skipped entry kept the output an earlier run had written and
// was not converted at all.
enum class Outcome { ok, failed, cancelled, skipped };

// An entry that was not converted: one that failed, one a stop cut short or never let
// start (outcome cancelled), which is no fault of the file, or one whose existing output
// the run was asked to keep (outcome skipped; `name` is that output's).
struct FailedFile {
    QString name;
    QString error;
    // The entry's position in the batch's list: names may repeat, positions do not.
    int index = -1;
    Outcome outcome = Outcome::failed;
};

// What became of one entry: on success the name of the file written; otherwise the input's
// file name and the German text that says why.
struct ConversionResult {
    int index = 0;
    QString name;
    Outcome outcome = Outcome::ok;
    // Empty when the outcome is ok.
    QString error;
    // What the user should know about a file converted all the same (its loudness left as
    // recorded); empty when there is nothing to tell.
    QString note{};
};

// A file converted with something to tell: its result's name and the German note.
struct FileNote {
    QString name;
    QString note{};
    int index = -1;
};

// The `audio` block of the settings, read once. The values are kept as the settings hold
// them (texts of the settings dialog's menus), so that a hand-edited value reaches FFmpeg
// as it stands; the initial values are the defaults and the fallback of every key.
struct AudioSettings {
    QString output_format = "mp3";
    QString encoding_mode = "CBR";
    QString bitrate = "192";
    QString vbr_quality = "2";
    QString sample_rate = "Original";
    QString channels = "Original";
    // "aus" converts at the level recorded; a number is the integrated loudness in LUFS
    // that every result is brought to, its true peak kept at or below true_peak (dBTP).
    QString loudness_target = "aus";
    QString true_peak = "-1.5";
    // Whether an existing output file is replaced; otherwise that file fails.
    bool overwrite_existing = true;
    // For recordings whose channels have no positions (a desk's multitrack), by their channel
    // count: the channels the volunteer chose ("1+2", "5"). A count without a choice mixes
    // every channel. Kept in the settings beside the `audio` block, not in it.
    QMap<int, QString> channel_choices{};
};

// The metadata and export answers of a run: the metadata dialog's seven fields as
// confirmed (event and date part trimmed), and what the settings ask of the tags.
struct ExportMetadata {
    QString artist{};
    QString album{};
    QString year{};
    QString cover{};
    QString type{};
    QString event{};
    QString date_part{};
    // Whether MP3 results carry their list position as track number.
    bool auto_track_number = true;
};

// Everything one batch converts, and how.
struct BatchRequest {
    QList<FileEntry> entries{};
    // Need not exist yet.
    QString export_dir{};
    ExportMetadata meta{};
    AudioSettings audio_settings{};
    // 0 or less lets the batch choose.
    int max_workers = 0;
    // Whether each entry's rel_dir is mirrored below the export folder.
    bool use_subdirs = false;
    // Whether entries whose output exists already are kept as they are instead of being
    // converted again: after a stop, a run again finishes only what is missing.
    bool only_missing = false;
};

} // namespace wavrel::converter
