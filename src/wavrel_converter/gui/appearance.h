#pragma once

#include <QString>

namespace wavrel::gui {

// Applies an appearance setting ("Dark", "Light" or "System") to the whole application at
// once: a dark or a light palette. "System" follows the platform's colour scheme where Qt
// can tell it, otherwise light. Drawn icons follow the palette by themselves.
void apply_appearance(const QString& mode);

} // namespace wavrel::gui
