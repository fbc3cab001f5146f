#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

#include <optional>

// Images that pair a light-appearance and a dark-appearance drawing and show the one of the
// appearance in force.
//
// The appearance is read from the application palette: it is dark when the palette's window
// colour is dark. Whoever switches between "Dark", "Light" and "System" therefore sets the
// application palette (QApplication::setPalette) and tells nothing else. The QIcon of a
// `ThemedImage` picks its drawing each time it is painted, and on every change of the
// application palette all windows are repainted, so a button that was given the icon once
// follows each switch, also when its colours come from a style sheet.
namespace wavrel::icons {

// True when the application palette's window colour is dark.
bool is_dark_appearance();

// One image as a pair of drawings with a display size in logical units. The drawings are
// made at that size; on scaled displays Qt enlarges them. Needs a QGuiApplication.
class ThemedImage {
public:
    ThemedImage(const QImage& light, const QImage& dark, QSize size);

    const QImage& light() const { return light_; }
    const QImage& dark() const { return dark_; }
    // Buttons take it as their icon size.
    QSize size() const { return size_; }
    // Paints `light()` or `dark()`, whichever the appearance asks for when it is painted.
    QIcon icon() const { return icon_; }

private:
    QImage light_;
    QImage dark_;
    QSize size_;
    QIcon icon_;
};

// The same image with its two drawings swapped: for a face filled with the accent colour,
// which is light in the dark appearance and dark in the light one.
ThemedImage on_accent(const ThemedImage& image);

// Pairs two drawings; without a dark drawing the light one serves both appearances.
ThemedImage make_icon_image(const QImage& light, const std::optional<QImage>& dark = std::nullopt,
                            QSize size = {20, 20});

} // namespace wavrel::icons
