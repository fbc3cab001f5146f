#pragma once

#include <QString>

namespace wavrel {

// A file name cut at its last dot. The dot starts an extension only when it is neither the
// first nor the last character: "a.b.wav" is "a.b" and "wav", while ".wav" and "take." are
// stems without an extension.
struct FileNameParts {
    QString stem;
    QString extension; // without the dot; empty when there is none
};

FileNameParts split_file_name(const QString& file_name);

// The last part of a path: the file's name with its extension.
QString file_name_of(const QString& path);

} // namespace wavrel
