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

// Stands for what a name cannot hold; visible, so the user sees where the name changed.
inline constexpr char16_t NAME_SUBSTITUTE = u'-';

// A stem that every system can hold whatever extension follows it. Windows takes a name whose
// part before the first dot is a device (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, in
// any case, blanks before the dot ignored) for that device: writing "con.mp3" would reach no
// file. Such a device word gets the substitute appended ("con" becomes "con-", "aux.live"
// becomes "aux-.live"); every other stem is returned as it is.
QString stem_for_every_system(const QString& stem);

} // namespace wavrel
