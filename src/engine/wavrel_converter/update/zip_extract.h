#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <memory>

struct zip;

// Reads ZIP archives so that no entry can land outside the target folder, and so that an
// archive's own size statements are checked before anything is written.
namespace wavrel::archive {

class ZipArchive {
public:
    // Opens the archive at `zip_path` read-only. Throws wavrel::Error when it is no regular
    // file, is damaged, or cannot be read.
    explicit ZipArchive(const QString& zip_path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Every entry, folders included, as the archive's directory counts them.
    qint64 entry_count() const;
    // The file entries by the relative path they unpack to (_safe_entry_path; the first
    // entry of a path wins), each with the size the archive states for its content.
    QMap<QString, qint64> file_sizes() const;
    // The content of the file entry at `relative`, refused (wavrel::Error) when it states
    // more than `max_bytes`.
    QByteArray read(const QString& relative, qint64 max_bytes) const;
    // Unpacks the file entry at `relative` to `destination` (its folder created when
    // missing), with default permissions plus the execute bits that an entry made on a
    // Unix system stores. Throws wavrel::Error when the entry is missing, encrypted or
    // damaged, yields more than its stated size, or cannot be written.
    void extract(const QString& relative, const QString& destination) const;

private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    std::unique_ptr<zip, Closer> archive_;
    QMap<QString, quint64> index_of_;
};

} // namespace wavrel::archive
