#pragma once

#include "wavrel_converter/common/records.h"
#include "wavrel_converter/conversion/wav_header.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// Recorders split a long recording into files when one reaches its size limit: Zoom at
// 2 GB, the X-Live card of an X32 every twelve minutes or so at the 4 GiB limit of WAV,
// Tascam and Sound Devices as well. Such parts are one sermon and are listed and converted
// as one entry: the first part's, carrying the others as its continuation. Uses the WAV
// header reader of the conversion.
namespace wavrel::recording_parts {

// The entries with the parts of each recording joined into the entry of its first part, in
// list order. Takes the list sorted (file_scan::sort_entries); a file is compared with the
// last part taken so far from the same folder, so files of other folders between them in
// the list do not keep parts apart. An entry carrying parts already is kept as it is, its
// last part compared with what follows. Reads the header of each file that has a neighbour
// in its folder, once.
QList<converter::FileEntry> join_parts(QList<converter::FileEntry> entries);

// One entry per file again, each part at the place of the entry it belonged to, directly
// after it: what a run converts when the user keeps the parts apart.
QList<converter::FileEntry> split_parts(const QList<converter::FileEntry>& entries);

// Whether any entry carries further parts.
bool has_joined_parts(const QList<converter::FileEntry>& entries);

// The entry's file name, with the count of its further parts when it has any:
// "ZOOM0001.WAV + 2 Teile", "ZOOM0001.WAV + 1 Teil".
QString shown_name(const converter::FileEntry& entry);

// internal

// What of a file decides whether the next one continues it.
struct PartInfo {
    QString path;
    qint64 size = 0;
    converter::WavLength header;
};

// Whether `later` continues `earlier`: the same folder and sample format, and either the
// broadcast time stamps meet (to a frame, also across midnight) or the names differ only by
// one number that grows by one while the earlier file is full (_is_full).
bool _continues(const PartInfo& earlier, const PartInfo& later);

// Whether the time stamp of `later` lies where `earlier` ends, to one frame.
bool _meets_in_time(const converter::WavLength& earlier, const converter::WavLength& later);

// Whether the file names are the same but for one number in them, which grows by one
// ("ZOOM0001.WAV" → "ZOOM0002.WAV", "TASCAM_0001S12.wav" → "TASCAM_0002S12.wav").
bool _consecutive_names(const QString& earlier, const QString& later);

// Whether a file of this size ended where recorders split: within 32 MiB below 2 GiB or
// 4 GiB.
bool _is_full(qint64 size);

} // namespace wavrel::recording_parts
