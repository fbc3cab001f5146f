#pragma once

// How the window fits the system's conventions.
namespace wavrel::platform {

// Prepares the process before the window's application object exists: sharp text on scaled
// displays where the system needs to be told.
void prepare_window_process();

// Whether the window takes its icon from icon.ico in the program's folder; macOS takes it
// from the application bundle.
bool window_icon_from_program_folder();

// Whether a button's command runs a moment after the click instead of at once, as the
// system's own buttons do.
bool button_commands_after_release();

} // namespace wavrel::platform
