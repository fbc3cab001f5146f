/*
 * Reads an MP3's ID3v2 tag through TagLib into plain Qt values, and adds a picture frame to such a
 * tag. Both functions open the file afresh from its path and share no state, so read_id3() sees
 * what is on disk, including a picture that add_id3_picture() saved before.
 */
#include "id3_snapshot.h"

#include <QFile>
#include <stdexcept>

#include <attachedpictureframe.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>

namespace wavrel::test {

namespace {

QString from_taglib(const TagLib::String& text) {
    return QString::fromStdString(text.to8Bit(true));
}

} // namespace

Id3Snapshot read_id3(const QString& mp3_path) {
    TagLib::MPEG::File file(QFile::encodeName(mp3_path).constData(), false);
    Id3Snapshot snapshot;
    // hasID3v2Tag() asks about the file on disk; without such a tag the snapshot stays as
    // constructed, with version 0.
    TagLib::ID3v2::Tag* tag = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
    if (!tag) {
        return snapshot;
    }
    snapshot.version = int(tag->header()->majorVersion());
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        const QString id = QString::fromLatin1(frame->frameID().data(), frame->frameID().size());
        if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
            const TagLib::ByteVector data = picture->picture();
            snapshot.pictures << Id3Picture{from_taglib(picture->mimeType()), int(picture->type()),
                                            from_taglib(picture->description()),
                                            QByteArray(data.data(), data.size()),
                                            picture->textEncoding() == TagLib::String::UTF8};
        } else if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
            // Two frames with one id give two entries, which text() joins as "a|b", so a duplicate
            // frame shows.
            snapshot.texts[id] << from_taglib(text->toString());
            if (text->textEncoding() != TagLib::String::UTF8) {
                snapshot.non_utf8_text_frames << id;
            }
        }
    }
    return snapshot;
}

void add_id3_picture(const QString& mp3_path, const QString& description, const QByteArray& data) {
    TagLib::MPEG::File file(QFile::encodeName(mp3_path).constData(), false);
    // Not deleted here: addFrame() hands the frame to the tag, which frees it along with the file
    // object.
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
    picture->setMimeType("image/png");
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::BackCover);
    picture->setDescription(TagLib::String(description.toStdString(), TagLib::String::UTF8));
    picture->setPicture(TagLib::ByteVector(data.constData(), uint(data.size())));
    file.ID3v2Tag(true)->addFrame(picture);
    // Writes the ID3v2 tag alone; StripNone leaves an ID3v1 or APE tag in place.
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone)) {
        throw std::runtime_error("could not add a picture to " + mp3_path.toStdString());
    }
}

} // namespace wavrel::test
