/*
 * Turns the program's arguments into a CommandLine in two passes. The first sorts them into option
 * values and paths with the help of one table of definitions; the second checks the values and
 * fills a RunOptions. The commands that convert nothing are picked out between the passes, so they
 * are answered without any value being checked. The help text is built from the same table, so an
 * option added there is parsed and listed at once, but has no effect until the second pass reads
 * it. Wrong input leaves either pass as a UsageError, and the first problem found ends the
 * parsing.
 */
#include "options.h"

#include "wavrel_converter/run/export_run.h"
#include "wavrel_converter/storage/config.h"
#include "wavrel_converter/tags/date_part.h"
#include "wavrel_converter/tags/metadata.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

namespace wavrel::cli {

namespace {

struct OptionDefinition {
    QString name;       // without the leading "--"
    QString value_name; // empty for a switch
    QString help;
};

// The list is built on the first call, when the option lists of other files that go into its texts
// are ready. It never changes afterwards, so pointers to its rows stay valid. The row order is the
// order in the help. run_options and parse_command_line look values up by these names as literals:
// a row renamed only here would still be accepted, but its value would be ignored.
const QList<OptionDefinition>& option_definitions() {
    static const QList<OptionDefinition> definitions{
        {"typ", "TYP",
         QString("Export-Typ: %1 (Standard: Gottesdienst)")
             .arg(export_run::EXPORT_TYPES.join(", "))},
        {"datum", "DATUM",
         "Datumsteil des Export-Ordners: sechs Ziffern und ein Wochentag, z. B. 260406Mo "
         "(Standard: aus dem Namen des angegebenen Ordners, sonst heute)"},
        {"veranstaltung", "NAME",
         "Veranstaltung (Standard: aus dem Namen des angegebenen Ordners)"},
        {"kuenstler", "NAME",
         "Künstler (Standard: aus den Einstellungen, sonst der zuletzt benutzte)"},
        {"album", "NAME", "Album (Standard: Tag des Datumsteils und Veranstaltung)"},
        {"jahr", "JAHR", "Jahr (Standard: das Jahr des Datumsteils)"},
        {"cover", "DATEI",
         "Cover-Bild: JPEG oder PNG, höchstens 20 MB; leer = kein Cover (Standard: aus den "
         "Einstellungen)"},
        {"ziel", "ORDNER",
         "der Export-Ordner selbst; nötig für Sonstiges und für Typen ohne Export-Pfad"},
        {"format", "FORMAT",
         QString("Ausgabeformat nur für diesen Lauf: %1 (Standard: aus den Einstellungen)")
             .arg(config::OUTPUT_FORMAT_OPTIONS.join(", "))},
        {"lautheit", "LUFS",
         QString("Lautheit angleichen nur für diesen Lauf: %1 (Zielwert in LUFS oder aus; "
                 "Standard: aus den Einstellungen)")
             .arg(config::LOUDNESS_TARGET_OPTIONS.join(", "))},
        {"kanaele", "AUSWAHL",
         "Kanäle der Aufnahmen ohne Kanalzuordnung (Mehrspur eines Mischpults): z. B. 1+2 "
         "(Stereo aus Kanal 1 und 2), 5 (nur Kanal 5) oder alle (alle gleich gemischt); wird "
         "für die Kanalzahl gemerkt (Standard: die gemerkte Auswahl, sonst alle)"},
        {"threads", "ANZAHL",
         "gleichzeitige Konvertierungen, 0 = automatisch (Standard: aus den Einstellungen)"},
        {"teile-einzeln",
         {},
         "Teile einer Aufnahme (vom Rekorder an der Dateigrößengrenze geteilt) einzeln "
         "konvertieren statt zu einer Datei zusammengefügt"},
        {"json", {}, "Ergebnis als ein JSON-Dokument auf der Standardausgabe"},
        {"help", {}, "diese Hilfe anzeigen"},
        {"version", {}, "Version anzeigen"},
        {"update",
         {},
         "nach einer neueren Version suchen und sie ohne Rückfrage in den Programmordner "
         "installieren, wie \" Update prüfen\" im Fenster"},
    };
    return definitions;
}

// Matches the whole name, case included; abbreviations are not resolved, so "thread" finds
// nothing. The result points into the static table and is null for an unknown name.
const OptionDefinition* find_definition(const QString& name) {
    for (const OptionDefinition& definition : option_definitions()) {
        if (definition.name == name) {
            return &definition;
        }
    }
    return nullptr;
}

// The options as given, before their values are checked.
struct RawCommandLine {
    QMap<QString, QString> values; // option name to its value; a switch has an empty value
    QStringList paths;
};

// A repeated option is refused instead of the last one winning; this holds for switches too, so
// "--json --json" is an error.
void add_option(RawCommandLine& raw, const OptionDefinition& definition, const QString& value) {
    if (raw.values.contains(definition.name)) {
        throw UsageError(QString("Die Option --%1 wurde mehrfach angegeben.").arg(definition.name));
    }
    raw.values.insert(definition.name, value);
}

// Options and paths may be mixed in any order. Only the form is judged here: unknown names,
// repeats, and missing or unexpected values.
RawCommandLine split_arguments(const QStringList& arguments) {
    RawCommandLine raw;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == "--") {
            // Whatever follows "--" is a path, even when it starts with a dash; the "--" itself is
            // dropped.
            raw.paths << arguments.mid(i + 1);
            break;
        }
        // A lone "-" and an empty argument count as paths, so checked_path decides about them.
        if (argument.size() < 2 || !argument.startsWith('-')) {
            raw.paths << argument;
            continue;
        }
        // Only the first equals sign separates: "--album=A=B" gives the album "A=B", and
        // "--album=" gives an empty value.
        const qsizetype equals = argument.indexOf('=');
        const QString written = equals < 0 ? argument : argument.left(equals);
        // Names need both dashes: "-json" stays without a definition and is reported as unknown.
        const OptionDefinition* definition =
            written.startsWith("--") ? find_definition(written.mid(2)) : nullptr;
        if (!definition) {
            throw UsageError(QString("Unbekannte Option: %1").arg(written));
        }
        if (definition->value_name.isEmpty()) {
            // Tests for the sign, not for text after it, so "--json=" is refused as well.
            if (equals >= 0) {
                throw UsageError(
                    QString("Die Option --%1 erwartet keinen Wert.").arg(definition->name));
            }
            add_option(raw, *definition, {});
        } else if (equals >= 0) {
            add_option(raw, *definition, argument.mid(equals + 1));
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as the value whatever it looks like, so a negative number
            // needs no equals sign. Advancing i keeps it from being read again as an option or a
            // path.
            add_option(raw, *definition, arguments[++i]);
        } else {
            throw UsageError(QString("Der Option --%1 fehlt ein Wert (%2).")
                                 .arg(definition->name, definition->value_name));
        }
    }
    return raw;
}

// Keeps "not given" apart from "given as empty": without the option the result is nullopt, while
// "--album=" yields an empty string. A plain lookup in the map would return an empty string for
// both.
std::optional<QString> optional_value(const RawCommandLine& raw, const QString& name) {
    return raw.values.contains(name) ? std::optional(raw.values.value(name)) : std::nullopt;
}

QString checked_choice(const QString& option, const QString& value, const QStringList& allowed,
                       const QString& what) {
    if (!allowed.contains(value)) {
        // All four texts go into one arg() call, so a typed value that contains "%4" is shown as
        // it is and not filled in by a later replacement.
        throw UsageError(QString("%1 für --%2: \"%3\". Erlaubt sind: %4.")
                             .arg(what, option, value, allowed.join(", ")));
    }
    return value;
}

int checked_threads(const QString& value) {
    static const QRegularExpression digits("^[0-9]+$");
    // The pattern comes first because toInt alone would also take "-1" or "+4". toInt then catches
    // what the pattern lets through: "99999999999" is all digits but does not fit an int, which
    // sets ok to false.
    bool ok = digits.match(value).hasMatch();
    const int threads = ok ? value.toInt(&ok) : 0;
    if (!ok) {
        throw UsageError(QString("Ungültige Anzahl für --threads: \"%1\". Erwartet wird eine "
                                 "ganze Zahl ab 0 (0 = automatisch).")
                             .arg(value));
    }
    return threads;
}

// As the dialog proposes it and the folder names carry it: "260406Mo". Checked here by the
// dialog's own rule, since a typed date part names the export folder and nothing else looks
// at it.
QString checked_date_part(const QString& value) {
    const metadata::DatePartCheck check = metadata::check_date_part(value);
    if (!check.date) {
        throw UsageError("Ungültiger Datumsteil für --datum: " + check.problem);
    }
    // The text is returned, not the parsed date, without the blanks around it.
    return value.trimmed();
}

// A cover given here must be usable, so that no file is converted with one that is not. An
// empty value asks for no cover.
QString checked_cover(const QString& path) {
    if (!path.isEmpty()) {
        try {
            metadata::load_cover(path);
        } catch (const Error& error) {
            // Turned into a UsageError so that main answers with the hint to --help and the usage
            // exit status, as for other wrong values.
            throw UsageError(error.text());
        }
    }
    return path;
}

QString checked_path(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() && !info.isDir()) {
        throw UsageError(QString("Pfad nicht gefunden: %1").arg(QDir::toNativeSeparators(path)));
    }
    // Absolute, as the window's dialogs give them: the given folder's name proposes date
    // part and event also when the path was given as "." or as a bare file name.
    return QDir::cleanPath(info.absoluteFilePath());
}

// Fields of options that were not given keep what RunOptions starts with, which lets later steps
// tell them from given ones. Free texts such as event, artist and album are taken over unchecked.
RunOptions run_options(const RawCommandLine& raw) {
    RunOptions options;
    // The default type comes from RunOptions itself and passes through the same check as a typed
    // one.
    options.type = checked_choice("typ", raw.values.value("typ", options.type),
                                  export_run::EXPORT_TYPES, "Unbekannter Export-Typ");
    if (const std::optional<QString> date_part = optional_value(raw, "datum")) {
        options.date_part = checked_date_part(*date_part);
    }
    options.event = optional_value(raw, "veranstaltung");
    options.artist = optional_value(raw, "kuenstler");
    options.album = optional_value(raw, "album");
    options.year = optional_value(raw, "jahr");
    if (const std::optional<QString> cover = optional_value(raw, "cover")) {
        options.cover = checked_cover(*cover);
    }
    options.target = optional_value(raw, "ziel");
    if (const std::optional<QString> format = optional_value(raw, "format")) {
        options.output_format = checked_choice("format", *format, config::OUTPUT_FORMAT_OPTIONS,
                                               "Unbekanntes Ausgabeformat");
    }
    if (const std::optional<QString> loudness = optional_value(raw, "lautheit")) {
        options.loudness_target = checked_choice(
            "lautheit", *loudness, config::LOUDNESS_TARGET_OPTIONS, "Unbekannter Lautheitswert");
    }
    if (const std::optional<QString> threads = optional_value(raw, "threads")) {
        options.threads = checked_threads(*threads);
    }
    // Kept as text: which channels can be chosen depends on the recordings, so run() checks it
    // once the files have been collected.
    options.channel_choice = optional_value(raw, "kanaele");
    options.json = raw.values.contains("json");
    options.keep_parts_apart = raw.values.contains("teile-einzeln");
    // Only this type can be decided from the arguments alone. The help also asks for --ziel with
    // types that have no export path, but no settings are read while parsing.
    if (options.type == "Sonstiges" && !options.target) {
        throw UsageError("Für den Export-Typ \"Sonstiges\" bitte mit --ziel den Export-Ordner "
                         "angeben.");
    }
    if (raw.paths.isEmpty()) {
        throw UsageError("Keine Eingabe: bitte mindestens eine WAV-Datei oder einen Ordner als "
                         "PFAD angeben.");
    }
    // The order given is kept. One path that does not exist stops the whole run before anything is
    // converted.
    for (const QString& path : raw.paths) {
        options.paths << checked_path(path);
    }
    return options;
}

} // namespace

// Help goes before version and version before update, wherever they stand among the arguments.
// "--help --threads x" therefore prints the help, while "--help --foo" fails, since the first pass
// has to succeed.
CommandLine parse_command_line(const QStringList& arguments) {
    const RawCommandLine raw = split_arguments(arguments);
    if (raw.values.contains("help")) {
        return {Command::Help, {}};
    }
    if (raw.values.contains("version")) {
        return {Command::Version, {}};
    }
    if (raw.values.contains("update")) {
        return {Command::Update, {}};
    }
    return {Command::Run, run_options(raw)};
}

QString help_text() {
    QStringList lines{
        "Aufruf: wavrel-cli [OPTIONEN] PFAD...",
        "",
        "Konvertiert WAV-Aufnahmen wie ein Lauf im Fenster von wavrel Converter: mit denselben",
        "Einstellungen, Export-Typen, Ordnernamen, Tags und demselben Verlauf.",
        "Jeder PFAD ist eine WAV-Datei oder ein Ordner. Ein Ordner wird samt Unterordnern nach",
        "WAV-Dateien durchsucht, und seine Unterordner werden im Export-Ordner nachgebildet.",
        "Was nicht angegeben ist, kommt aus settings.json.",
        "",
        "Optionen:",
    };
    for (const OptionDefinition& definition : option_definitions()) {
        // A switch has no value name, which leaves a blank at the end; trimmed() removes it.
        const QString form =
            QString("--%1 %2").arg(definition.name, definition.value_name).trimmed();
        // The negative width aligns left and pads to 22 characters: "--json" gets 16 blanks. A
        // longer form would not be cut but would push its help text to the right.
        lines << QString("  %1  %2").arg(form, -22).arg(definition.help);
    }
    lines << ""
          << "Exit-Status: 0 alle Dateien konvertiert, 1 mindestens ein Fehler, 2 Aufruffehler,"
          << "130 abgebrochen (Strg+C, SIGTERM, SIGHUP oder Ausgabe geschlossen)."
          << "Mit --update: 0 installiert oder schon aktuell, 1 fehlgeschlagen.";
    // join() sets breaks only between the lines, so the last one is added here.
    return lines.join('\n') + '\n';
}

} // namespace wavrel::cli
