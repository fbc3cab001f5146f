#pragma once

#include "wavrel_converter/conversion/converter.h"

#include <QList>
#include <QString>
#include <QStringList>

// The pieces of the batch that only converter.cpp and the tests use, kept out of converter.h
// so that they are no part of the module's interface. No other header includes this one.

namespace wavrel::converter {

// The order in which a batch starts its entries, given their durations index for index: the
// longest first, so that a long recording late in the list is not left converting alone at
// the end while the other workers idle. Equal durations keep their list order; entries of
// unknown duration (0) come last, where they fail at once.
QList<qsizetype> _start_order(const QList<double>& durations);

// The output path of every entry, index for index. An output that would coincide with an
// earlier entry's output or with any input of the run gets the first free name
// "{stem} ({n}).{format}", n from 2. Paths coincide when they name one existing file (also
// through a symbolic link, a hard link or a bind mount) or when they are equal with their
// existing folders resolved, compared case-insensitively as Windows and macOS do.
QStringList _plan_output_paths(const QList<FileEntry>& entries, const QString& export_dir,
                               bool use_subdirs, const QString& output_format);

} // namespace wavrel::converter
