#pragma once

#include "wavrel_converter/common/error.h"

#include <QString>
#include <QStringList>
#include <optional>

// The command line of wavrel-cli: what the user asked for, checked before anything is
// created.
namespace wavrel::cli {

// A command line that cannot be run as given. The message is German and names the option
// or value at fault; the program ends with exit status 2 and has created nothing.
class UsageError : public Error {
public:
    using Error::Error;
};

// The answers a window run takes from the metadata dialog, as far as the user gave them;
// everything left out is proposed as the dialog would propose it.
struct RunOptions {
    QStringList paths; // absolute and clean, each an existing file or folder
    QString type = "Gottesdienst";
    std::optional<QString> date_part;
    std::optional<QString> event;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> year;
    std::optional<QString> cover;
    std::optional<QString> target;          // the export folder itself
    std::optional<QString> output_format;   // for this run only
    std::optional<QString> loudness_target; // for this run only: "aus" or LUFS
    std::optional<int> threads;             // for this run only; 0 is automatic
    // --kanaele: the channels taken from every recording without channel positions ("1+2",
    // "5", "alle"), remembered for their channel counts. Checked against the recordings.
    std::optional<QString> channel_choice;
    bool json = false;
    // --teile-einzeln: the parts a recorder split a recording into are converted each on its
    // own, as the window does when its box "Teile einer Aufnahme zusammenfügen" is cleared.
    bool keep_parts_apart = false;
};

enum class Command { Run, Help, Version, Update };

struct CommandLine {
    Command command = Command::Run;
    RunOptions options;
};

// Parses the arguments after the program name. Options are long ("--typ Hochzeit" or
// "--typ=Hochzeit"); "--" ends them. For a run it also checks every value and that each
// path exists. Throws UsageError.
CommandLine parse_command_line(const QStringList& arguments);

// The German text of --help.
QString help_text();

} // namespace wavrel::cli
