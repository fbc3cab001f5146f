#pragma once

#include <QString>

namespace wavrel::gui {

// The application's one style sheet, made from the palette in force, `T()`.
QString style_sheet();

} // namespace wavrel::gui
