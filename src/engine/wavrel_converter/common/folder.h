#pragma once

#include <QString>

// Every folder the program creates is made here, so that each failure names the folder and
// says why in the same words.
namespace wavrel {

// Creates the folder at `path` together with every missing parent. A folder that is there
// already is fine, also one that another thread creates at the same moment. Throws
// wavrel::Error "{what} {path} konnte nicht angelegt werden: {reason}", where the reason is
// the system's own or says that a file of that name is in the way; `what` names the
// folder's role, such as "Der Export-Ordner".
void make_folder(const QString& path, const QString& what = QStringLiteral("Der Ordner"));

} // namespace wavrel
