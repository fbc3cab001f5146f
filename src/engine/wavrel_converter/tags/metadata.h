#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

namespace wavrel::metadata {

// The date part of an export: YYMMDD and the German weekday abbreviation ("260406Mo"),
// for today's local date or for the given day.
QString generate_date_part();
QString generate_date_part(const QDate& date);

// "{date_part} {veranstaltung}", or the date part alone when the event is empty. Nothing is
// trimmed or replaced here; callers trim the event name first.
QString generate_folder_name(const QString& date_part, const QString& veranstaltung);

// "DD.MM.YYYY {veranstaltung}" for today's local date or for the given day, or the date
// alone when the event is empty.
QString generate_album_name(const QString& veranstaltung = {});
QString generate_album_name(const QDate& date, const QString& veranstaltung = {});

// What the name of a recording's folder says about its event.
struct DatedEvent {
    QString date_part;
    QString event;
};

// Reads the date part and the event name from the name of the folder that directly holds
// the file, such as "260406Mo Gemeindefest". Both are empty when that name does not start
// with six digits and a weekday abbreviation. Looks only at the text of the path.
DatedEvent extract_event_from_folder(const QString& file_path);

// A cover picture as read for a run: the file's bytes, unchanged, and the MIME type its tag
// frame gets ("image/png" for a ".png" path, else "image/jpeg").
struct CoverImage {
    QByteArray data;
    QString mime_type;
};

// The largest cover picture embedded. Larger pictures make the MP3 unreadable for some
// players and tools, and no cover needs that much.
inline constexpr qint64 MAX_COVER_BYTES = 20 * 1024 * 1024;

// Reads the cover picture at `path` and checks it: an ordinary file (not a folder, device
// or pipe), at most MAX_COVER_BYTES, that decodes as an image. The one check of both front
// ends; a run reads its cover once with it. Throws wavrel::Error with a German message that
// names the file and what is wrong, also when nothing exists at the path.
CoverImage load_cover(const QString& path);

// Writes title, artist ("Unbekannt" when empty), album ("Unbekanntes Album" when empty),
// track number (no frame when 0) and year (no frame when empty) into the MP3's ID3v2.4 tag and,
// when something exists at cover_path, embeds it (read by load_cover) as the front cover described
// "Cover". Other frames stay. Answers the file's length as written. Throws wavrel::Error when the
// file or the cover cannot be read or written, also for a single write of the rewrite that fails
// (a full disk), with the system's reason; the file may then be cut off. A failing cover still
// leaves the text frames saved.
qint64 apply_id3_tags(const QString& mp3_path, const QString& title, const QString& artist,
                      const QString& album, int track_number, const QString& year,
                      const QString& cover_path = {});

// The same with a cover read before, or none.
qint64 apply_id3_tags(const QString& mp3_path, const QString& title, const QString& artist,
                      const QString& album, int track_number, const QString& year,
                      const std::optional<CoverImage>& cover);

// Whether results in the output format ("mp3", "flac", "ogg", "wav") carry tags; WAV does not.
bool format_carries_tags(const QString& output_format);

// Writes the same fields as apply_id3_tags, with the same fallbacks, as Vorbis comments
// (TITLE, ARTIST, ALBUM, TRACKNUMBER, DATE) into a FLAC file (output_format "flac") or an Ogg
// Vorbis file ("ogg"), and the cover as its front-cover picture (a FLAC picture block, in Ogg
// the METADATA_BLOCK_PICTURE comment), which replaces the pictures the file had. Other
// comments stay. Answers the file's length as written.
// Throws wavrel::Error when the file cannot be read or written, as apply_id3_tags.
qint64 apply_vorbis_comments(const QString& path, const QString& output_format,
                             const QString& title, const QString& artist, const QString& album,
                             int track_number, const QString& year,
                             const std::optional<CoverImage>& cover);

// Tags a result of the given output format: ID3 for MP3, Vorbis comments for FLAC and Ogg
// Vorbis, nothing for WAV. Answers the tagged file's length as written, nothing for WAV.
// Throws as the writer it calls.
std::optional<qint64> apply_tags(const QString& path, const QString& output_format,
                                 const QString& title, const QString& artist, const QString& album,
                                 int track_number, const QString& year,
                                 const std::optional<CoverImage>& cover);

} // namespace wavrel::metadata
