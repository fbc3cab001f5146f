/*
 * Builds and reads the names that carry a recording's date and event, checks cover pictures, and
 * writes tags into MP3, FLAC and Ogg Vorbis files. apply_tags picks the writer by output format. A
 * writer applies the fallbacks through tag_fields, opens the file on a TagFileStream, changes the
 * tags in memory and saves once. The stream remembers its first failure, so after a save its
 * checked_length is asked before TagLib's own result is looked at.
 */
#include "wavrel_converter/tags/metadata.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/file_name.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/tags/tag_file_stream.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <string>

#include <attachedpictureframe.h>
#include <flacfile.h>
#include <flacpicture.h>
#include <id3v2framefactory.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

namespace wavrel::metadata {

namespace {

// replace_cover recognises the cover of an earlier run by this text. With a changed text, MP3
// files tagged before would keep their old cover beside the new one.
const QString COVER_DESCRIPTION = "Cover";

// What a result's tags say, the fallbacks applied, for every tag format alike.
struct TagFields {
    QString title;
    QString artist;
    QString album;
    QString track; // empty for no track number
    QString year;
};

// Title and year have no fallback and may stay empty. A track number of 0 or below becomes an
// empty text, which the writers turn into no field at all.
TagFields tag_fields(const QString& title, const QString& artist, const QString& album,
                     int track_number, const QString& year) {
    return {title, artist.isEmpty() ? "Unbekannt" : artist,
            album.isEmpty() ? "Unbekanntes Album" : album,
            track_number > 0 ? QString::number(track_number) : QString(), year};
}

// Folder names are judged by code points, so that a digit outside the Basic Multilingual
// Plane counts as one character.
bool is_unicode_digit(char32_t c) {
    // Qt's digit value is set exactly for the Unicode numeric types Decimal and Digit, so
    // superscript two counts while a vulgar fraction or a Roman numeral does not.
    return QChar::digitValue(c) >= 0;
}

// The last component of the file's parent path; empty for a file at the root or a bare
// file name.
QString containing_folder_name(const QString& file_path) {
    // Backslashes become slashes only on Windows; elsewhere a backslash is an ordinary character
    // in a file name and stays.
    const QString path = QDir::fromNativeSeparators(file_path);
    const qsizetype file_start = path.lastIndexOf('/');
    if (file_start < 0) {
        return {};
    }
    const QString parent = path.left(file_start);
    // Without a further slash lastIndexOf gives -1, so mid(0) takes the whole parent: "260406Mo
    // Fest/a.wav" gives "260406Mo Fest". For "/a.wav" the parent is already empty.
    return parent.mid(parent.lastIndexOf('/') + 1);
}

// The encoding must be named, because TagLib reads a std::string as Latin-1 by default and umlauts
// would come out as two wrong characters.
TagLib::String to_taglib(const QString& text) {
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Holds one MP3 open for a single tag rewrite: construct, change tag(), then save(). Until save()
// the changes exist only in memory, so an exception before it leaves the file as it was.
class Mp3File {
public:
    // file_ gets the address of stream_ and reads through it at once, so stream_ must be declared,
    // and thereby built, before it. The false skips reading the audio properties, which tagging
    // does not need.
    explicit Mp3File(const QString& path)
        : path_(path), stream_(path),
#if TAGLIB_MAJOR_VERSION >= 2
          file_(&stream_, false)
#else
          file_(&stream_, TagLib::ID3v2::FrameFactory::instance(), false)
#endif
    {
        if (!file_.isValid()) {
            throw Error(QString("MP3-Datei konnte nicht zum Schreiben der Tags geöffnet werden: "
                                "%1")
                            .arg(native(path_)));
        }
    }

    // The true makes TagLib create an ID3v2 tag when the file has none, so there is something to
    // dereference. The tag belongs to file_; the reference must not outlive this object.
    TagLib::ID3v2::Tag& tag() {
        return *file_.ID3v2Tag(true);
    }

    // Only the ID3v2 tag is written; an ID3v1 or APE tag stays as it is. Answers the file's
    // length as written.
    qint64 save() {
        // UTF-8 text and the TDRC frame belong to ID3v2.4, so the version has to match what
        // set_text_frame is given. DoNotDuplicate keeps TagLib from copying values between the
        // ID3v1 and ID3v2 tags.
        const bool saved = file_.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                                      TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
        // Comes before the test of saved because it throws the stream's own reason, such as a full
        // disk, where the message below could only suggest write protection.
        const qint64 length = stream_.checked_length();
        if (!saved) {
            throw Error(QString("ID3-Tags konnten nicht gespeichert werden: %1. Bitte prüfen, ob "
                                "die Datei schreibgeschützt ist.")
                            .arg(native(path_)));
        }
        return length;
    }

private:
    QString path_;
    TagFileStream stream_; // outlives file_, which reads and writes it
    TagLib::MPEG::File file_;
};

// Replaces the frame's value. An empty value leaves no frame: a text frame without text
// is malformed in ID3v2 (readers cannot even tell its encoding), and no frame reads as empty.
void set_text_frame(TagLib::ID3v2::Tag& tag, const char* frame_id, const QString& value) {
    // Removes all frames with this ID, so repeated ones in the file shrink to the single new one.
    tag.removeFrames(frame_id);
    if (value.isEmpty()) {
        return;
    }
    // The tag takes ownership in addFrame and deletes the frame later; it must not be deleted
    // here.
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(frame_id, TagLib::String::UTF8);
    frame->setText(to_taglib(value));
    tag.addFrame(frame);
}

QString cover_mime_type(const QString& cover_path) {
    const QString extension = split_file_name(QFileInfo(cover_path).fileName()).extension;
    return extension.toLower() == "png" ? "image/png" : "image/jpeg";
}

// Reads errno, so it has to be called directly after the failed file operation, before another
// call can overwrite the value.
Error cover_read_error(const QString& cover_path, const QFile& file) {
    return Error(QString("Titelbild konnte nicht gelesen werden: %1 (%2)")
                     .arg(native(cover_path), file_reason(file, errno)));
}

// Checked before opening: a device never ends and a pipe blocks the open until a writer
// comes.
void check_cover_file(const QString& cover_path, const QFileInfo& info) {
    // The order decides the message: isFile is also false for a missing path and for a folder, so
    // those two must be told apart first.
    if (!info.exists()) {
        throw Error(
            QString("Das Cover-Bild wurde nicht gefunden: %1. Bitte den Pfad prüfen oder das Feld "
                    "leeren.")
                .arg(native(cover_path)));
    }
    if (info.isDir()) {
        throw Error(QString("Das Titelbild ist ein Ordner und keine Bilddatei: %1. Bitte eine "
                            "Bilddatei wählen.")
                        .arg(native(cover_path)));
    }
    if (!info.isFile()) {
        throw Error(QString("Das Cover-Bild ist keine gewöhnliche Datei, sondern ein Gerät oder "
                            "eine Pipe: %1. Bitte eine Bilddatei wählen.")
                        .arg(native(cover_path)));
    }
}

// The limit is shown in whole megabytes: 20971520 / 1048576 gives 20. The path goes in last, so a
// "%1" inside a file name is not taken for a placeholder.
Error too_large(const QString& cover_path) {
    return Error(QString("Das Cover-Bild ist größer als %1 MB: %2. Bitte ein kleineres Bild "
                         "wählen.")
                     .arg(MAX_COVER_BYTES / (1024 * 1024))
                     .arg(native(cover_path)));
}

// Read with the limit, as the file may have grown since it was looked at.
QByteArray read_cover_bytes(const QString& cover_path) {
    QFile file(cover_path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw cover_read_error(cover_path, file);
    }
    // One byte beyond the limit is enough to tell a file of exactly 20971520 bytes, which passes,
    // from a larger one, without reading the rest of it.
    const QByteArray bytes = file.read(MAX_COVER_BYTES + 1);
    // This form of read has no error return; after a failure it just hands back fewer or no bytes,
    // so the file's error state must be asked.
    if (file.error() != QFileDevice::NoError) {
        throw cover_read_error(cover_path, file);
    }
    if (bytes.size() > MAX_COVER_BYTES) {
        throw too_large(cover_path);
    }
    return bytes;
}

// Decodes the picture instead of only looking at its header. The buffer has no file name, so Qt
// finds the format from the bytes and the path's extension plays no part. Empty data gives a null
// image and thus false.
bool decodes_as_image(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    return !reader.read().isNull();
}

// ID3v2.4 allows one picture per description: an earlier "Cover" is replaced, pictures
// under other descriptions stay.
void replace_cover(TagLib::ID3v2::Tag& tag, const QByteArray& image, const QString& mime_type) {
    // A copy of the list, since removeFrame changes the tag's own list and deletes the frame while
    // the loop is still running.
    const TagLib::ID3v2::FrameList pictures = tag.frameList("APIC");
    for (TagLib::ID3v2::Frame* frame : pictures) {
        // The cast gives null for a frame that TagLib holds as some other class; such a frame is
        // left alone.
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture && picture->description() == to_taglib(COVER_DESCRIPTION)) {
            tag.removeFrame(picture);
        }
    }
    auto* cover = new TagLib::ID3v2::AttachedPictureFrame;
    cover->setTextEncoding(TagLib::String::UTF8);
    cover->setMimeType(to_taglib(mime_type));
    cover->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    cover->setDescription(to_taglib(COVER_DESCRIPTION));
    // A cover from load_cover has at most MAX_COVER_BYTES, so its size fits into uint.
    cover->setPicture(TagLib::ByteVector(image.constData(), uint(image.size())));
    tag.addFrame(cover);
}

// Vorbis comments may repeat a field, so all old values are removed first; the file ends up with
// one value, or with no field when the value is empty.
void set_comment(TagLib::Ogg::XiphComment& comment, const char* field, const QString& value) {
    comment.removeFields(field);
    if (!value.isEmpty()) {
        comment.addField(field, to_taglib(value));
    }
}

void set_comments(TagLib::Ogg::XiphComment& comment, const TagFields& fields) {
    set_comment(comment, "TITLE", fields.title);
    set_comment(comment, "ARTIST", fields.artist);
    set_comment(comment, "ALBUM", fields.album);
    set_comment(comment, "TRACKNUMBER", fields.track);
    set_comment(comment, "DATE", fields.year);
}

// Owned by the file it is added to.
TagLib::FLAC::Picture* front_cover(const CoverImage& cover) {
    auto* picture = new TagLib::FLAC::Picture;
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType(to_taglib(cover.mime_type));
    picture->setDescription(to_taglib(COVER_DESCRIPTION));
    picture->setData(TagLib::ByteVector(cover.data.constData(), uint(cover.data.size())));
    QBuffer buffer;
    buffer.setData(cover.data);
    // Qt reports an unknown size as -1 by -1. The clamp stores 0 then, as a negative number would
    // turn into a huge unsigned width in the picture block.
    const QSize size = QImageReader(&buffer).size();
    picture->setWidth(std::max(size.width(), 0));
    picture->setHeight(std::max(size.height(), 0));
    return picture;
}

Error vorbis_open_error(const QString& path) {
    return Error(
        QString("Datei konnte nicht zum Schreiben der Tags geöffnet werden: %1").arg(native(path)));
}

// Answers the file's length as written. A failed write is told before TagLib's verdict,
// which does not see it.
qint64 save_or_throw(TagLib::File& file, const TagFileStream& stream, const QString& path) {
    // Called through the base class, so FLAC and Ogg files share this path and its error messages.
    const bool saved = file.save();
    const qint64 length = stream.checked_length();
    if (!saved) {
        throw Error(QString("Tags konnten nicht gespeichert werden: %1. Bitte prüfen, ob die "
                            "Datei schreibgeschützt ist.")
                        .arg(native(path)));
    }
    return length;
}

qint64 tag_flac(const QString& path, const TagFields& fields,
                const std::optional<CoverImage>& cover) {
    // Declared before file, so it is destroyed after it; file keeps only a pointer to the stream.
    TagFileStream stream(path);
#if TAGLIB_MAJOR_VERSION >= 2
    TagLib::FLAC::File file(&stream, false);
#else
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
#endif
    if (!file.isValid()) {
        throw vorbis_open_error(path);
    }
    // The true creates the comment block when the file has none, so the pointer can be
    // dereferenced.
    set_comments(*file.xiphComment(true), fields);
    // Without a cover this is skipped and the pictures already in the file stay.
    if (cover) {
        file.removePictures();
        file.addPicture(front_cover(*cover));
    }
    return save_or_throw(file, stream, path);
}

qint64 tag_ogg(const QString& path, const TagFields& fields,
               const std::optional<CoverImage>& cover) {
    TagFileStream stream(path);
    TagLib::Ogg::Vorbis::File file(&stream, false);
    // Unlike the FLAC file, this one offers no way to create a missing comment, so a null tag
    // counts as a file that could not be opened.
    if (!file.isValid() || !file.tag()) {
        throw vorbis_open_error(path);
    }
    TagLib::Ogg::XiphComment& comment = *file.tag();
    set_comments(comment, fields);
    if (cover) {
        // In Ogg the pictures are part of the comment, so they are replaced there and not on the
        // file as for FLAC.
        comment.removeAllPictures();
        comment.addPicture(front_cover(*cover));
    }
    return save_or_throw(file, stream, path);
}

} // namespace

// 6 April 2026 gives "26", "04", "06" and "Mo". The date must be valid: for a null date dayOfWeek
// is 0 and the index would be -1.
QString generate_date_part(const QDate& date) {
    return QString("%1%2%3%4")
        .arg(date.year() % 100, 2, 10, QChar('0'))
        .arg(date.month(), 2, 10, QChar('0'))
        .arg(date.day(), 2, 10, QChar('0'))
        .arg(config::WEEKDAY_SHORT_DE.at(date.dayOfWeek() - 1));
}

QString generate_date_part() {
    return generate_date_part(QDate::currentDate());
}

QString generate_folder_name(const QString& date_part, const QString& veranstaltung) {
    return veranstaltung.isEmpty() ? date_part : date_part + ' ' + veranstaltung;
}

QString generate_album_name(const QDate& date, const QString& veranstaltung) {
    const QString day = date.toString("dd.MM.yyyy");
    return veranstaltung.isEmpty() ? day : day + ' ' + veranstaltung;
}

QString generate_album_name(const QString& veranstaltung) {
    return generate_album_name(QDate::currentDate(), veranstaltung);
}

DatedEvent extract_event_from_folder(const QString& file_path) {
    // In UTF-32 one element is one code point, so the positions 6 and 8 below count characters
    // even where QString would need two units for one.
    const std::u32string name = containing_folder_name(file_path).toStdU32String();
    // The length test must stand first, as it guards the six-element range and the substr after
    // it. Only the shape is judged: "269999Mo" passes here, and check_date_part is what refuses it
    // as a date.
    if (name.size() < 8 || !std::all_of(name.begin(), name.begin() + 6, is_unicode_digit) ||
        !config::WEEKDAY_SHORT_DE.contains(QString::fromStdU32String(name.substr(6, 2)))) {
        return {};
    }
    // No blank is required after the weekday: "260406Mo Gemeindefest" and "260406MoGemeindefest"
    // both give the event "Gemeindefest". A name of just eight characters gives an empty event.
    return {QString::fromStdU32String(name.substr(0, 8)),
            QString::fromStdU32String(name.substr(8)).trimmed()};
}

// The tests go from cheap to costly: kind of file, reported size, bytes, then decoding. An
// oversized picture is thus refused before any of it is read.
CoverImage load_cover(const QString& path) {
    const QFileInfo info(path);
    check_cover_file(path, info);
    if (info.size() > MAX_COVER_BYTES) {
        throw too_large(path);
    }
    CoverImage cover{read_cover_bytes(path), cover_mime_type(path)};
    if (!decodes_as_image(cover.data)) {
        throw Error(QString("Das Cover-Bild ist kein lesbares Bild: %1. Bitte eine JPEG- oder "
                            "PNG-Datei wählen.")
                        .arg(native(path)));
    }
    return cover;
}

qint64 apply_id3_tags(const QString& mp3_path, const QString& title, const QString& artist,
                      const QString& album, int track_number, const QString& year,
                      const QString& cover_path) {
    // A missing cover is no error. A cover that cannot be used fails the file, but only
    // after its text frames are saved.
    std::optional<CoverImage> cover;
    // Existence is asked here because load_cover throws for a missing path as well.
    if (!cover_path.isEmpty() && QFileInfo::exists(cover_path)) {
        try {
            cover = load_cover(cover_path);
        } catch (const Error&) {
            // The std::nullopt selects the overload that takes a loaded cover, so this is no
            // recursion. If this save fails too, its error is the one the caller sees; otherwise
            // the cover's error goes on.
            apply_id3_tags(mp3_path, title, artist, album, track_number, year, std::nullopt);
            throw;
        }
    }
    return apply_id3_tags(mp3_path, title, artist, album, track_number, year, cover);
}

qint64 apply_id3_tags(const QString& mp3_path, const QString& title, const QString& artist,
                      const QString& album, int track_number, const QString& year,
                      const std::optional<CoverImage>& cover) {
    const TagFields fields = tag_fields(title, artist, album, track_number, year);
    Mp3File mp3(mp3_path);
    TagLib::ID3v2::Tag& tag = mp3.tag();
    // For an empty value set_text_frame also removes the frame the file had, so no old track
    // number or year survives a new run.
    set_text_frame(tag, "TIT2", fields.title);
    set_text_frame(tag, "TPE1", fields.artist);
    set_text_frame(tag, "TALB", fields.album);
    set_text_frame(tag, "TRCK", fields.track);
    set_text_frame(tag, "TDRC", fields.year);

    // The cover goes in with the same save, so the file is rewritten once.
    if (cover) {
        replace_cover(tag, cover->data, cover->mime_type);
    }
    return mp3.save();
}

// Must agree with the branches of apply_tags: a format added only here would be handed on to
// apply_vorbis_comments and written as Ogg Vorbis. The comparison is case-sensitive, so "MP3" does
// not count.
bool format_carries_tags(const QString& output_format) {
    return output_format == "mp3" || output_format == "flac" || output_format == "ogg";
}

qint64 apply_vorbis_comments(const QString& path, const QString& output_format,
                             const QString& title, const QString& artist, const QString& album,
                             int track_number, const QString& year,
                             const std::optional<CoverImage>& cover) {
    const TagFields fields = tag_fields(title, artist, album, track_number, year);
    // Whatever is not "flac" is opened as Ogg Vorbis, so callers must sort out other formats
    // beforehand, as apply_tags does.
    return output_format == "flac" ? tag_flac(path, fields, cover) : tag_ogg(path, fields, cover);
}

std::optional<qint64> apply_tags(const QString& path, const QString& output_format,
                                 const QString& title, const QString& artist, const QString& album,
                                 int track_number, const QString& year,
                                 const std::optional<CoverImage>& cover) {
    // MP3 has to be handled first, since format_carries_tags accepts it too and would send it to
    // the Vorbis writer.
    if (output_format == "mp3") {
        return apply_id3_tags(path, title, artist, album, track_number, year, cover);
    }
    if (format_carries_tags(output_format)) {
        return apply_vorbis_comments(path, output_format, title, artist, album, track_number, year,
                                     cover);
    }
    // The empty result tells the caller that the file was not touched, which a length of 0 could
    // not say clearly.
    return std::nullopt;
}

} // namespace wavrel::metadata
