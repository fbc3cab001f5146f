#include "wavrel_converter/common/file_name.h"

#include <QFileInfo>

namespace wavrel {

FileNameParts split_file_name(const QString& file_name) {
    const qsizetype dot = file_name.lastIndexOf('.');
    if (dot <= 0 || dot == file_name.size() - 1) {
        return {file_name, QString()};
    }
    return {file_name.left(dot), file_name.mid(dot + 1)};
}

QString file_name_of(const QString& path) {
    return QFileInfo(path).fileName();
}

} // namespace wavrel
