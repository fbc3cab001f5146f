#include "appearance.h"

#include "style.h"
#include "wavrel_converter/platform/system_appearance.h"
#include "wavrel_converter/storage/config.h"
#include "widgets.h"

#include <QApplication>
#include <QPalette>
#include <QStyleHints>

namespace wavrel::gui {

namespace {

// The standard widgets of the dark appearance (message boxes, file dialogs, lists).
QPalette dark_palette() {
    QPalette palette;
    const QColor window(0x24, 0x24, 0x24);
    const QColor base(0x1a, 0x1a, 0x1a);
    const QColor text(0xdc, 0xe4, 0xee);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x1f, 0x6a, 0xa5)); // the toolkit's blue
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return palette;
}

// The standard widgets of the light appearance, in the colours of its palette, so that a
// message box or a file dialog reads like the window around it.
QPalette light_palette() {
    const config::Palette& colours = config::LIGHT_PALETTE;
    QPalette palette;
    const QColor window(colours.bg);
    const QColor text(colours.text);
    const QColor muted(colours.muted);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(colours.input));
    palette.setColor(QPalette::AlternateBase, QColor(colours.card));
    palette.setColor(QPalette::ToolTipBase, QColor(colours.surface));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(colours.btn2));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(colours.accent));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Disabled, QPalette::Text, muted);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    return palette;
}

// The desktop's colour scheme as far as it can be read. Where the toolkit cannot tell it,
// the platform's palette reveals it: its window colour is dark under a dark desktop scheme.
// That palette is read before this program sets its own, at the first call.
bool desktop_prefers_dark() {
    static const bool platform_window_dark =
        QApplication::palette().color(QPalette::Window).lightness() < 128;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const Qt::ColorScheme scheme = QGuiApplication::styleHints()->colorScheme();
    if (scheme != Qt::ColorScheme::Unknown) {
        return scheme == Qt::ColorScheme::Dark;
    }
#endif
    if (const std::optional<bool> dark = platform::system_prefers_dark()) {
        return *dark;
    }
    return platform_window_dark;
}

bool appearance_is_dark(const QString& mode) {
    const bool desktop_dark = desktop_prefers_dark();
    // "Dark" is the default, so anything unknown in a hand-edited file stays dark.
    return mode == "System" ? desktop_dark : mode != "Light";
}

} // namespace

void apply_appearance(const QString& mode) {
    const bool dark = appearance_is_dark(mode);
    config::use_palette(dark ? config::DARK_PALETTE : config::LIGHT_PALETTE);
    QApplication::setPalette(dark ? dark_palette() : light_palette());
    qApp->setStyleSheet(style_sheet());
    recolour_texts();
}

} // namespace wavrel::gui
