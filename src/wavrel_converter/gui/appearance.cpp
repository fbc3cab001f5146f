/*
 * Turns the appearance setting into a palette for the whole application. The mode is first reduced
 * to dark or light, asking the platform only for "System"; dark uses the fixed colours below,
 * light the current style's own palette. The QApplication must exist by then.
 */
#include "appearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleHints>

namespace wavrel::gui {

namespace {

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
    // The calls above name no colour group and so set the role for all groups, the disabled one
    // included. These three must therefore come after them, or disabled text would look like
    // enabled text.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return palette;
}

// Before Qt 6.5 the style hints have no colour scheme to ask for, so the answer is light; an
// unknown scheme counts as light too.
bool system_prefers_dark() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark;
#else
    return false;
#endif
}

} // namespace

void apply_appearance(const QString& mode) {
    // "Dark" is the default, so anything unknown in a hand-edited file stays dark.
    const bool dark = mode == "System" ? system_prefers_dark() : mode != "Light";
    QApplication::setPalette(dark ? dark_palette() : QApplication::style()->standardPalette());
}

} // namespace wavrel::gui
