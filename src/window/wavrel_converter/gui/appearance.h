#pragma once

#include <QString>

namespace wavrel::gui {

// Applies an appearance setting ("Dark", "Light" or "System") to the whole application at
// once: the palette in force
// `T()`, the application palette for the standard widgets and dialogs, the style sheet and
// every coloured text. Drawn icons follow the application palette by themselves. "System"
// follows the desktop's colour scheme where it can be read (the toolkit's colour scheme,
// on Windows the AppsUseLightTheme value, otherwise the platform palette's window colour
// as it was at the first call); anything unknown counts as "Dark". Call it before the
// program changes the application palette in any other way.
void apply_appearance(const QString& mode);

} // namespace wavrel::gui
