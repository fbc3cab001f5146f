#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace wavrel::test {

struct Id3Picture {
    QString mime_type;
    int type = -1;
    QString description;
    QByteArray data;
    bool utf8 = false;
};

// What TagLib reads back from an MP3's ID3v2 tag.
struct Id3Snapshot {
    int version = 0;                  // major version, 4 for ID3v2.4; 0 without a tag
    QMap<QString, QStringList> texts; // frame id to the text of each frame with that id
    QStringList non_utf8_text_frames;
    QList<Id3Picture> pictures;

    // The single text of a frame; empty when the frame is missing.
    QString text(const QString& frame_id) const { return texts.value(frame_id).join('|'); }
};

Id3Snapshot read_id3(const QString& mp3_path);

// Adds a picture frame the way another tag editor would have left it.
void add_id3_picture(const QString& mp3_path, const QString& description, const QByteArray& data);

} // namespace wavrel::test
