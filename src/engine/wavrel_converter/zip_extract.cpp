/*
 * Unpacks a ZIP archive entry by entry through libzip and reports failures as exceptions with
 * German messages. extract_zip opens the archive, reduces each entry's name to a path below the
 * target and either makes a folder or has unpack_file stream the contents to disk. Smart pointers
 * close the archive and its entries, also when an exception passes through. A failure midway
 * leaves in the target folder what was unpacked before it.
 */
#include "zip_extract.h"
#include "zip_extract_detail.h"

#include "error.h"
#include "folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <memory>
#include <zip.h>

namespace wavrel::archive {

namespace {

constexpr qsizetype READ_SIZE = 64 * 1024;

struct ArchiveCloser {
    // Opened read-only: nothing to write back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
// An entry reads through its archive and must be closed first. That holds because unpack_file owns
// the Entry, while extract_zip keeps the Archive until the loop is over.
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

QByteArray file_name_for_libzip(const QString& path) {
#ifdef Q_OS_WIN
    return path.toUtf8(); // libzip takes UTF-8 file names on Windows
#else
    return QFile::encodeName(path);
#endif
}

Error unreadable_archive(const QString& detail) {
    return Error(
        QString("Das Update-Archiv ist beschädigt und kann nicht entpackt werden: %1").arg(detail));
}

// Takes the reason from errno, so it has to be called right after the step that failed, before
// another call can change errno.
Error unwritable_file(const QFile& file) {
    return Error(QString("Die entpackte Datei %1 konnte nicht geschrieben werden: %2")
                     .arg(QDir::toNativeSeparators(file.fileName()), file_reason(file, errno)));
}

// A path where nothing exists passes the first check and gets libzip's own message from the failed
// zip_open.
Archive open_archive(const QString& zip_path) {
    // Opening a FIFO would wait for a writer, reading a device might never end.
    if (const QFileInfo info(zip_path); info.exists() && !info.isFile()) {
        throw unreadable_archive(
            QString("%1 ist keine gewöhnliche Datei.").arg(QDir::toNativeSeparators(zip_path)));
    }
    int code = ZIP_ER_OK;
    Archive archive(zip_open(file_name_for_libzip(zip_path).constData(), ZIP_RDONLY, &code));
    if (!archive) {
        // Without an archive there is no handle to ask for a message, so the text comes from the
        // bare code. It is copied into a QString before zip_error_fini, which may free it.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw unreadable_archive(text);
    }
    return archive;
}

// Needs the name as stored: _safe_entry_path drops the trailing separator that marks a folder.
bool names_folder(const QString& entry_name) {
#ifdef Q_OS_WIN
    return entry_name.endsWith('/') || entry_name.endsWith('\\');
#else
    return entry_name.endsWith('/');
#endif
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
    // Attributes of 0x81ED0000 give mode 0100755, which sets all the execute flags below; 0100644
    // sets none.
    const zip_uint32_t mode = attributes >> 16;
    QFileDevice::Permissions bits;
    bits.setFlag(QFileDevice::ExeOwner, mode & 0100);
    bits.setFlag(QFileDevice::ExeUser, mode & 0100);
    bits.setFlag(QFileDevice::ExeGroup, mode & 0010);
    bits.setFlag(QFileDevice::ExeOther, mode & 0001);
    return bits;
}

// Opens the entry before touching the destination, so an entry libzip refuses to open truncates no
// existing file. When two entries reduce to the same path, the later one overwrites the earlier.
void unpack_file(zip_t* archive, zip_uint64_t index, const QString& entry_name,
                 const QString& destination) {
    Entry entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        throw unreadable_archive(
            QString("%1 (%2)").arg(entry_name, QString::fromUtf8(zip_strerror(archive))));
    }
    // An archive need not list a folder before the files in it, or at all.
    make_folder(QFileInfo(destination).absolutePath());
    QFile file(destination);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw unwritable_file(file);
    }
    QByteArray buffer(READ_SIZE, Qt::Uninitialized);
    zip_int64_t count = 0;
    // Reading on until 0 matters: libzip compares the checksum at the end of the entry and reports
    // a mismatch as a negative count. Only the `count` bytes just filled are written, so the
    // buffer can start uninitialized.
    while ((count = zip_fread(entry.get(), buffer.data(), buffer.size())) > 0) {
        if (file.write(buffer.constData(), count) != count) {
            throw unwritable_file(file);
        }
    }
    if (count < 0) {
        throw unreadable_archive(
            QString("%1 (%2)").arg(entry_name, QString::fromUtf8(zip_file_strerror(entry.get()))));
    }
    // A program or ffmpeg in the update must stay startable.
    const QFileDevice::Permissions execute = stored_execute_bits(archive, index);
    // QFile buffers writes, so a full disk may show only at the flush. The execute bits are added
    // to the permissions the new file already has; without stored bits these stay untouched.
    if (!file.flush() || (execute && !file.setPermissions(file.permissions() | execute))) {
        throw unwritable_file(file);
    }
}

} // namespace

// Drops empty, "." and ".." components instead of resolving them: "/a/../b.txt" becomes "a/b.txt",
// and "../.." becomes empty.
QString _safe_entry_path(const QString& entry_name) {
    QString name = entry_name;
#ifdef Q_OS_WIN
    name.replace('\\', '/');
    if (name.size() >= 2 && name[1] == ':' && name[0].isLetter()) {
        name.remove(0, 2);
    }
#endif
    QStringList kept;
    for (const QString& component : name.split('/', Qt::SkipEmptyParts)) {
        if (component != "." && component != "..") {
            kept << component;
        }
    }
    return kept.join('/');
}

void extract_zip(const QString& zip_path, const QString& target_dir) {
    const Archive archive = open_archive(zip_path);
    const QDir target(target_dir);
    make_folder(target.path());
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        // With this flag libzip guesses the stored encoding and returns the name as UTF-8, which
        // the conversion below expects.
        const char* raw_name = zip_get_name(archive.get(), zip_uint64_t(index), ZIP_FL_ENC_GUESS);
        if (!raw_name) {
            throw unreadable_archive(QString::fromUtf8(zip_strerror(archive.get())));
        }
        const QString entry_name = QString::fromUtf8(raw_name);
        const QString relative = _safe_entry_path(entry_name);
        if (names_folder(entry_name)) {
            make_folder(target.filePath(relative));
        } else if (!relative.isEmpty()) {
            // A file entry whose name reduces to nothing, such as "..", never gets here and is
            // skipped without an error.
            unpack_file(archive.get(), zip_uint64_t(index), entry_name, target.filePath(relative));
        }
    }
}

} // namespace wavrel::archive
