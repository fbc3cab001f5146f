/*
 * Cuts names and adjusts stems by character positions alone, without asking the disk. The
 * extension is cut at the last dot, but the device check looks before the first.
 */
#include "wavrel_converter/common/file_name.h"

#include <QFileInfo>

namespace wavrel {

FileNameParts split_file_name(const QString& file_name) {
    const qsizetype dot = file_name.lastIndexOf('.');
    // No dot (-1) and a leading dot (0) both meet the first condition.
    if (dot <= 0 || dot == file_name.size() - 1) {
        return {file_name, QString()};
    }
    return {file_name.left(dot), file_name.mid(dot + 1)};
}

QString file_name_of(const QString& path) {
    return QFileInfo(path).fileName();
}

namespace {

bool names_device(const QString& word) {
    const QString upper = word.toUpper();
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
        return true;
    }
    // COM and LPT take a digit, and Windows also counts the superscripts one to three.
    static const QString port_numbers = QString::fromUtf8("0123456789\u00b9\u00b2\u00b3");
    // The size test comes first, which keeps upper[3] in range and lets "COM10" pass as an
    // ordinary name.
    return upper.size() == 4 && (upper.startsWith("COM") || upper.startsWith("LPT")) &&
           port_numbers.contains(upper[3]);
}

} // namespace

QString stem_for_every_system(const QString& stem) {
    const qsizetype dot = stem.indexOf('.');
    qsizetype word_end = dot < 0 ? stem.size() : dot;
    while (word_end > 0 && stem[word_end - 1] == ' ') {
        --word_end;
    }
    if (!names_device(stem.left(word_end))) {
        return stem;
    }
    // For "nul .tar" word_end goes from 4 to 3, giving "nul- .tar".
    return stem.left(word_end) + NAME_SUBSTITUTE + stem.mid(word_end);
}

} // namespace wavrel
