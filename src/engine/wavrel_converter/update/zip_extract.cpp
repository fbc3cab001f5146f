/*
 * Opens a ZIP archive through libzip, indexes its files by a cleaned relative path and then serves
 * sizes, contents and unpacked files from that index. The constructor reads the archive's
 * directory once; file_sizes, read and extract afterwards look entries up by the cleaned path and
 * not by the raw name. Sizes the archive states are taken as limits: read checks them before it
 * allocates, extract while it writes. Failures of libzip and of the file system leave as Error
 * with a German text.
 */
#include "wavrel_converter/update/zip_extract.h"
#include "wavrel_converter/update/zip_extract_detail.h"

#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/folder.h"
#include "wavrel_converter/platform/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <limits>
#include <zip.h>

namespace wavrel::archive {

namespace {

constexpr qsizetype READ_SIZE = 64 * 1024;

// Lets a unique_ptr close the open entry on each way out, including the throws in the middle of
// read and extract.
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

Error unreadable_archive(const QString& detail) {
    return Error(
        QString("Das Update-Archiv ist beschädigt und kann nicht entpackt werden: %1").arg(detail));
}

// Takes errno at the moment of the call, so it must be called straight after the failed operation,
// before another system call can overwrite the reason.
Error unwritable_file(const QFile& file) {
    return Error(QString("Die entpackte Datei %1 konnte nicht geschrieben werden: %2")
                     .arg(QDir::toNativeSeparators(file.fileName()), file_reason(file, errno)));
}

zip_t* open_archive(const QString& zip_path) {
    // Opening a FIFO would wait for a writer, reading a device might never end.
    if (const QFileInfo info(zip_path); info.exists() && !info.isFile()) {
        throw unreadable_archive(
            QString("%1 ist keine gewöhnliche Datei.").arg(QDir::toNativeSeparators(zip_path)));
    }
    int code = ZIP_ER_OK;
    zip_t* archive = zip_open(platform::libzip_file_name(zip_path).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        // A failed zip_open leaves no archive to ask for its error, so the text is built from the
        // bare code. It is copied into a QString before zip_error_fini, which releases the memory
        // the text may lie in.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw unreadable_archive(text);
    }
    return archive;
}

// ZIP has no separate entry type for folders: a name ending in a slash marks one. The test runs on
// the converted name, the same form that _safe_entry_path splits.
bool names_folder(const QString& entry_name) {
    return platform::archive_entry_path(entry_name).endsWith('/');
}

// The execute bits of an entry made on a Unix system (its mode lies in the upper half of
// the external attributes); nothing for entries from other systems, which store none.
QFileDevice::Permissions stored_execute_bits(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
        system != ZIP_OPSYS_UNIX) {
        return {};
    }
    // A mode of 0755 sets all four flags and 0644 sets none. Owner and user both come from the bit
    // 0100, as Qt keeps two flags for it.
    const zip_uint32_t mode = attributes >> 16;
    QFileDevice::Permissions bits;
    bits.setFlag(QFileDevice::ExeOwner, mode & 0100);
    bits.setFlag(QFileDevice::ExeUser, mode & 0100);
    bits.setFlag(QFileDevice::ExeGroup, mode & 0010);
    bits.setFlag(QFileDevice::ExeOther, mode & 0001);
    return bits;
}

qint64 stated_size(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A successful stat may still lack the size; the valid mask says whether the field was filled,
    // and without it the number would mean nothing.
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        throw unreadable_archive(QString::fromUtf8(zip_strerror(archive)));
    }
    // A stated size beyond qint64 is as refused as one just above the caps.
    return stat.size > zip_uint64_t(std::numeric_limits<qint64>::max())
               ? std::numeric_limits<qint64>::max()
               : qint64(stat.size);
}

} // namespace

QString _safe_entry_path(const QString& entry_name) {
    const QString name = platform::archive_entry_path(entry_name);
    QStringList kept;
    // ".." is dropped and not resolved against the component before it: "a/../../b" gives "a/b",
    // so the result can never climb out of the folder it is joined to.
    for (const QString& component : name.split('/', Qt::SkipEmptyParts)) {
        if (component != "." && component != "..") {
            kept << component;
        }
    }
    return kept.join('/');
}

void ZipArchive::Closer::operator()(zip* archive) const {
    // Opened read-only: nothing to write back.
    zip_discard(archive);
}

// Builds the index that the other methods rely on. When a name cannot be read the constructor
// throws, and archive_, already complete by then, still releases the archive.
ZipArchive::ZipArchive(const QString& zip_path) : archive_(open_archive(zip_path)) {
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* raw_name = zip_get_name(archive_.get(), zip_uint64_t(index), ZIP_FL_ENC_GUESS);
        if (!raw_name) {
            throw unreadable_archive(QString::fromUtf8(zip_strerror(archive_.get())));
        }
        const QString entry_name = QString::fromUtf8(raw_name);
        const QString relative = _safe_entry_path(entry_name);
        // Folders and names that clean down to nothing get no index entry, so entry_count can
        // exceed the number of files. Two names can clean to one path, as "a/b" and "a/./b" do;
        // the later one is then unreachable.
        if (!names_folder(entry_name) && !relative.isEmpty() && !index_of_.contains(relative)) {
            index_of_.insert(relative, zip_uint64_t(index));
        }
    }
}

ZipArchive::~ZipArchive() = default;

qint64 ZipArchive::entry_count() const {
    return zip_get_num_entries(archive_.get(), 0);
}

QMap<QString, qint64> ZipArchive::file_sizes() const {
    QMap<QString, qint64> sizes;
    for (auto it = index_of_.begin(); it != index_of_.end(); ++it) {
        sizes.insert(it.key(), stated_size(archive_.get(), it.value()));
    }
    return sizes;
}

QByteArray ZipArchive::read(const QString& relative, qint64 max_bytes) const {
    const auto found = index_of_.find(relative);
    if (found == index_of_.end()) {
        throw unreadable_archive(QString("%1 fehlt.").arg(relative));
    }
    // The stated size is compared before the buffer is allocated, so max_bytes also bounds the
    // memory a single call can take.
    const qint64 size = stated_size(archive_.get(), *found);
    if (size > max_bytes) {
        throw unreadable_archive(
            QString("%1 ist größer als %2 Bytes.").arg(relative).arg(max_bytes));
    }
    Entry entry(zip_fopen_index(archive_.get(), *found, 0));
    QByteArray content(size, Qt::Uninitialized);
    // Content that ends before its stated size is an error too; otherwise the rest of the
    // uninitialized buffer would be returned as data.
    if (!entry || zip_fread(entry.get(), content.data(), zip_uint64_t(size)) != size) {
        throw unreadable_archive(
            QString("%1 (%2)").arg(relative, QString::fromUtf8(zip_strerror(archive_.get()))));
    }
    return content;
}

void ZipArchive::extract(const QString& relative, const QString& destination) const {
    const auto found = index_of_.find(relative);
    if (found == index_of_.end()) {
        throw unreadable_archive(QString("%1 fehlt.").arg(relative));
    }
    const zip_uint64_t index = *found;
    // Whatever an entry yields beyond its stated size is refused: the caps and the free
    // space were checked against these statements.
    const qint64 size = stated_size(archive_.get(), index);
    // The entry is opened before the folder and file are created, so one that cannot be opened
    // leaves an existing destination untouched, while opening the file truncates it.
    Entry entry(zip_fopen_index(archive_.get(), index, 0));
    if (!entry) {
        throw unreadable_archive(
            QString("%1 (%2)").arg(relative, QString::fromUtf8(zip_strerror(archive_.get()))));
    }
    make_folder(QFileInfo(destination).absolutePath());
    QFile file(destination);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw unwritable_file(file);
    }
    QByteArray buffer(READ_SIZE, Qt::Uninitialized);
    qint64 written = 0;
    zip_int64_t count = 0;
    while ((count = zip_fread(entry.get(), buffer.data(), zip_uint64_t(buffer.size()))) > 0) {
        // Counted before the write, so no more than the stated size reaches the disk: with 100
        // bytes stated, a piece that brings the total to 101 is not written at all.
        written += count;
        if (written > size) {
            throw unreadable_archive(
                QString("%1 ist größer, als das Archiv angibt.").arg(relative));
        }
        if (file.write(buffer.constData(), count) != count) {
            throw unwritable_file(file);
        }
    }
    // The loop ends on 0 at the end of the entry and on -1 for a failure, such as a checksum that
    // does not match; only the sign tells them apart.
    if (count < 0) {
        throw unreadable_archive(
            QString("%1 (%2)").arg(relative, QString::fromUtf8(zip_file_strerror(entry.get()))));
    }
    // A program or ffmpeg in the update must stay startable.
    const QFileDevice::Permissions execute = stored_execute_bits(archive_.get(), index);
    // Flushing first brings out write errors still held in Qt's buffer, which closing the file
    // would not report. Permissions are changed only when the entry stores an execute bit, and
    // that bit is added to those the file already has.
    if (!file.flush() || (execute && !file.setPermissions(file.permissions() | execute))) {
        throw unwritable_file(file);
    }
}

} // namespace wavrel::archive
