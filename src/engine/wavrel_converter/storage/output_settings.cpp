/*
 * Remembers with which settings each output file was made and words the first difference between
 * two such sets in German. made_with() turns the settings in force into a record; remember() adds
 * the file's size and time to it and stores it under the output's path, reading, changing and
 * writing the JSON file inside one lock. For a later run, recorded() looks a path up in the
 * document from read_records() and answers only while the file still has that size and time. Its
 * result and a fresh made_with() record are what first_difference() compares.
 */
#include "wavrel_converter/storage/output_settings.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/storage/json_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <functional>

namespace wavrel::output_settings {

namespace {

QString records_file() {
    return QDir(config::CONFIG_DIR()).filePath("output_settings.json");
}

// The file as it is now: a record of another file under the same path does not count.
Json file_stamp(const QString& path) {
    const QFileInfo file(path);
    return {{"size", file.size()}, {"modified", file.lastModified().toMSecsSinceEpoch()}};
}

// Equal spellings of a path share a record: "/out/./a.mp3" and "/out/a.mp3" give the same key.
// Symbolic links are not resolved, so a file reached through one has its own key.
QString key_of(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString format_text(const QString& format) {
    if (format == "mp3") {
        return "MP3";
    }
    if (format == "flac") {
        return "FLAC";
    }
    if (format == "ogg") {
        return "Ogg Vorbis";
    }
    return format == "wav" ? QString("WAV") : format;
}

QString rate_text(const QString& rate) {
    // toInt() gives 0 for text that is no number, so "48000" becomes "48000 Hz" while a word stays
    // as it is.
    return rate.toInt() > 0 ? rate + " Hz" : rate;
}

QString loudness_text(const QString& target) {
    return target == "aus" ? target : target + " LUFS";
}

QString peak_text(const QString& ceiling) {
    // replace() changes the string in place, hence the copy: "-1.0" becomes "-1,0 dBTP".
    QString text = ceiling;
    return text.replace('.', ',') + " dBTP";
}

// Bitrate and quality are one setting seen from the encoding mode: a change of mode is a
// change of either. Lossless formats have neither; a lossy one without either is a record
// that does not know.
std::optional<QString> rate_or_quality(const Json& record) {
    if (record.contains("bitrate")) {
        return json_text(record, "bitrate", QString()) + " kbit/s";
    }
    if (record.contains("vbr_quality")) {
        return "VBR " + json_text(record, "vbr_quality", QString());
    }
    const QString format = json_text(record, "output_format", QString());
    // No value means unknown and is left out of the comparison; an empty text means known to have
    // none and is compared.
    return format == "mp3" || format == "ogg" ? std::nullopt : std::optional(QString());
}

struct Setting {
    QString label;
    std::function<std::optional<QString>(const Json&)> text;
};

// A record without the key gives no value, which first_difference() skips. The lambda keeps only
// the pointer `key`, so the text must outlive it, as string literals do.
std::function<std::optional<QString>(const Json&)> key_text(const char* key,
                                                            QString (*shown)(const QString&)) {
    return [key, shown](const Json& record) -> std::optional<QString> {
        if (!record.contains(key)) {
            return std::nullopt;
        }
        return shown(json_text(record, key, QString()));
    };
}

QString as_is(const QString& text) {
    return text;
}

} // namespace

Json made_with(const converter::AudioSettings& audio, int mixed_channels,
               const QString& processing) {
    Json record{{"output_format", to_utf8(audio.output_format)}};
    // FLAC and WAV are lossless: neither bitrate nor quality shapes them.
    if (audio.output_format == "mp3" || audio.output_format == "ogg") {
        if (audio.encoding_mode == "VBR") {
            record["vbr_quality"] = to_utf8(audio.vbr_quality);
        } else {
            record["bitrate"] = to_utf8(audio.bitrate);
        }
    }
    record["sample_rate"] = to_utf8(audio.sample_rate);
    record["channels"] = to_utf8(audio.channels);
    if (mixed_channels > 0) {
        record["mixed_channels"] = mixed_channels;
        // Without a choice stored for this channel count, "alle" is recorded.
        record["channel_choice"] =
            to_utf8(audio.channel_choices.value(mixed_channels, QString("alle")));
    }
    record["loudness_target"] = to_utf8(audio.loudness_target);
    record["true_peak"] = to_utf8(audio.true_peak);
    record["processing"] = to_utf8(processing);
    return record;
}

Json read_records() {
    try {
        json_file::ReadResult read = json_file::read(records_file());
        if (read.found == json_file::Found::Document && read.document.is_object()) {
            return std::move(read.document);
        }
    } catch (const Error&) {
    }
    return Json::object();
}

void remember(const QList<Written>& outputs) {
    if (outputs.isEmpty()) {
        return;
    }
    // Reading belongs inside the lock too: records another program adds between the read and the
    // write would otherwise be lost.
    json_file::locked(records_file(), [&] {
        // An unreadable file is only a lost memory of older outputs; they count as unknown.
        Json records = read_records();
        for (const Written& output : outputs) {
            const std::string key = to_utf8(key_of(output.path));
            Json record = output.settings;
            record["file"] = file_stamp(output.path);
            // Erased first, so that a rewritten output counts as the newest record.
            records.erase(key);
            records[key] = record;
        }
        // New members are appended, so begin() is the oldest: 4999 records and 3 new paths make
        // 5002, and the first two go.
        while (records.size() > size_t(MAX_RECORDS)) {
            records.erase(records.begin());
        }
        json_file::write(records_file(), records);
    });
}

std::optional<Json> recorded(const Json& records, const QString& path) {
    const std::string key = to_utf8(key_of(path));
    if (!records.is_object() || !records.contains(key) || !records.at(key).is_object()) {
        return std::nullopt;
    }
    const Json& record = records.at(key);
    if (!record.contains("file") || record.at("file") != file_stamp(path)) {
        return std::nullopt;
    }
    return record;
}

QString first_difference(const Json& before, const Json& now) {
    // The label follows `now`: 192 kbit/s before and VBR quality 2 now reads "Qualität 192 kbit/s
    // statt VBR 2".
    const auto bitrate_label = [&] {
        return now.contains("vbr_quality") ? QString("Qualität") : QString("Bitrate");
    };
    // The order decides what is reported: a change from MP3 to FLAC is named as the format, not as
    // a missing bitrate.
    const QList<Setting> settings{
        {"Format", key_text("output_format", format_text)},
        {bitrate_label(), rate_or_quality},
        {"Abtastrate", key_text("sample_rate", rate_text)},
        {"Kanäle", key_text("channels", as_is)},
        {"Kanäle", key_text("channel_choice", as_is)},
        {"Lautheit", key_text("loudness_target", loudness_text)},
        {"Spitzenpegel", key_text("true_peak", peak_text)},
        {"Bearbeitung", key_text("processing", as_is)},
    };
    for (const Setting& setting : settings) {
        const std::optional<QString> was = setting.text(before);
        const std::optional<QString> is = setting.text(now);
        if (!was || !is || *was == *is) {
            continue;
        }
        // The old value comes first: "aus" before and "-16" now gives "Lautheit aus statt -16
        // LUFS".
        return QString("%1 %2 statt %3")
            .arg(setting.label, was->isEmpty() ? QString("keine") : *was,
                 is->isEmpty() ? QString("keine") : *is);
    }
    return {};
}

} // namespace wavrel::output_settings
