#include "wavrel_converter/run/recording_parts.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace wavrel::recording_parts {

namespace {

using converter::FileEntry;
using converter::WavLength;

constexpr qint64 MIB = qint64(1) << 20;
constexpr qint64 GIB = qint64(1) << 30;
// Recorders stop a file a little below the limit, at the last whole buffer they write.
constexpr qint64 FULL_MARGIN = 32 * MIB;
constexpr qint64 SPLIT_LIMITS[] = {2 * GIB, 4 * GIB};

constexpr qint64 SECONDS_PER_DAY = 24 * 60 * 60;

bool same_format(const WavLength& a, const WavLength& b) {
    return a.sample_rate == b.sample_rate && a.channels == b.channels &&
           a.bits_per_sample == b.bits_per_sample && a.coding == b.coding;
}

// A name cut into its runs of digits and the text between them, without the extension.
QStringList runs_of(const QString& base_name) {
    static const QRegularExpression runs("\\d+|\\D+");
    QStringList found;
    for (const QRegularExpressionMatch& match : runs.globalMatch(base_name)) {
        found << match.captured();
    }
    return found;
}

bool is_number(const QString& run) {
    return !run.isEmpty() && run.front().isDigit();
}

// Reads each header once, by path: a joined entry's last part is looked at again when the
// next file of its folder comes. Answers copies: a reference into the table would not
// survive the next file's insertion.
class Headers {
public:
    std::optional<PartInfo> of(const QString& path) {
        auto it = read_.find(path);
        if (it == read_.end()) {
            it = read_.insert(path, read(path));
        }
        return *it;
    }

private:
    static std::optional<PartInfo> read(const QString& path) {
        const std::optional<WavLength> header = converter::wav_header_length(path);
        if (!header) {
            return std::nullopt;
        }
        return PartInfo{path, QFileInfo(path).size(), *header};
    }

    QHash<QString, std::optional<PartInfo>> read_;
};

QString folder_of(const FileEntry& entry) {
    return QFileInfo(entry.full_path).path();
}

QString last_part(const FileEntry& entry) {
    return entry.continuation.isEmpty() ? entry.full_path : entry.continuation.last();
}

} // namespace

bool _is_full(qint64 size) {
    for (const qint64 limit : SPLIT_LIMITS) {
        if (size <= limit && size >= limit - FULL_MARGIN) {
            return true;
        }
    }
    return false;
}

bool _meets_in_time(const WavLength& earlier, const WavLength& later) {
    if (!earlier.time_reference || !later.time_reference || earlier.sample_rate <= 0) {
        return false;
    }
    // The time reference counts from midnight; a recording through midnight may start its
    // next part at the count of the new day.
    const qint64 day = qint64(earlier.sample_rate) * SECONDS_PER_DAY;
    const qint64 expected = *earlier.time_reference + earlier.frames();
    const qint64 offset = ((*later.time_reference - expected) % day + day) % day;
    return offset <= 1 || offset >= day - 1;
}

bool _consecutive_names(const QString& earlier, const QString& later) {
    const QFileInfo a(earlier);
    const QFileInfo b(later);
    if (a.suffix().compare(b.suffix(), Qt::CaseInsensitive) != 0) {
        return false;
    }
    const QStringList runs_a = runs_of(a.completeBaseName());
    const QStringList runs_b = runs_of(b.completeBaseName());
    if (runs_a.size() != runs_b.size()) {
        return false;
    }
    int numbers_grown = 0;
    for (qsizetype i = 0; i < runs_a.size(); ++i) {
        if (runs_a[i].compare(runs_b[i], Qt::CaseInsensitive) == 0) {
            continue;
        }
        bool ok_a = false;
        bool ok_b = false;
        const qulonglong number_a = runs_a[i].toULongLong(&ok_a);
        const qulonglong number_b = runs_b[i].toULongLong(&ok_b);
        if (!is_number(runs_a[i]) || !is_number(runs_b[i]) || !ok_a || !ok_b ||
            number_b != number_a + 1) {
            return false;
        }
        ++numbers_grown;
    }
    return numbers_grown == 1;
}

bool _continues(const PartInfo& earlier, const PartInfo& later) {
    if (QFileInfo(earlier.path).path() != QFileInfo(later.path).path() ||
        !same_format(earlier.header, later.header)) {
        return false;
    }
    return _meets_in_time(earlier.header, later.header) ||
           (_is_full(earlier.size) && _consecutive_names(earlier.path, later.path));
}

QList<FileEntry> join_parts(QList<FileEntry> entries) {
    // How many files each folder holds: a file alone in its folder has no header to read.
    QHash<QString, int> in_folder;
    for (const FileEntry& entry : entries) {
        ++in_folder[folder_of(entry)];
    }
    Headers headers;
    // Per folder, the place in `joined` of the entry whose last part came last.
    QHash<QString, qsizetype> open;
    QList<FileEntry> joined;
    joined.reserve(entries.size());
    for (FileEntry& entry : entries) {
        const QString folder = folder_of(entry);
        if (in_folder.value(folder) < 2) {
            joined.append(std::move(entry));
            continue;
        }
        if (const auto it = open.constFind(folder); it != open.constEnd()) {
            FileEntry& before = joined[*it];
            const std::optional<PartInfo> earlier = headers.of(last_part(before));
            const std::optional<PartInfo> later = headers.of(entry.full_path);
            if (entry.rel_dir == before.rel_dir && earlier && later &&
                _continues(*earlier, *later)) {
                before.continuation << entry.full_path << entry.continuation;
                continue;
            }
        }
        open.insert(folder, joined.size());
        joined.append(std::move(entry));
    }
    return joined;
}

QList<FileEntry> split_parts(const QList<FileEntry>& entries) {
    QList<FileEntry> split;
    split.reserve(entries.size());
    for (const FileEntry& entry : entries) {
        split.append({entry.full_path, entry.rel_dir});
        for (const QString& part : entry.continuation) {
            split.append({part, entry.rel_dir});
        }
    }
    return split;
}

bool has_joined_parts(const QList<FileEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [](const FileEntry& entry) { return !entry.continuation.isEmpty(); });
}

QString shown_name(const FileEntry& entry) {
    const QString name = QFileInfo(entry.full_path).fileName();
    const qsizetype parts = entry.continuation.size();
    if (parts == 0) {
        return name;
    }
    // One arg() call: a "%1" in a file name must not take the count's place.
    return parts == 1 ? QString("%1 + 1 Teil").arg(name)
                      : QString("%1 + %2 Teile").arg(name, QString::number(parts));
}

} // namespace wavrel::recording_parts
