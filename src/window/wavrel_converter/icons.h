#pragma once

#include "themed_image.h"

#include <QImage>
#include <QSize>
#include <QString>

// The program's icons, drawn at run time from a few shapes instead of shipped as files, each
// in a light-appearance and a dark-appearance colour (see themed_image.h for how the
// appearance is chosen).
namespace wavrel::icons {

// Icon colours. Grey icons contrast with the window background of their appearance; check
// and cross keep their signal colour in both.
inline constexpr char GREY_ON_LIGHT[] = "#3f3f46";
inline constexpr char GREY_ON_DARK[] = "#e2e8f0";
inline constexpr char CHECK_GREEN[] = "#34d399";
inline constexpr char CROSS_RED[] = "#f87171";

// Drawing functions: an s x s transparent image with the icon in `colour` ("#rrggbb").
QImage icon_folder(const QString& colour = GREY_ON_DARK, int s = 24);
QImage icon_file_add(const QString& colour = GREY_ON_DARK, int s = 24);
QImage icon_play(const QString& colour = GREY_ON_DARK, int s = 24);
QImage icon_settings(const QString& colour = GREY_ON_DARK, int s = 24);
QImage icon_refresh(const QString& colour = GREY_ON_DARK, int s = 24);
QImage icon_save(const QString& colour = GREY_ON_DARK, int s = 24);
QImage icon_browse(const QString& colour = GREY_ON_DARK, int s = 24);
QImage icon_check(const QString& colour = CHECK_GREEN, int s = 24);
QImage icon_cross(const QString& colour = CROSS_RED, int s = 24);
QImage icon_music(const QString& colour = GREY_ON_DARK, int s = 24);
QImage icon_info(const QString& colour = GREY_ON_DARK, int s = 24);
QImage icon_download(const QString& colour = GREY_ON_DARK, int s = 24);
QImage icon_history(const QString& colour = GREY_ON_DARK, int s = 24);

// All twelve icons, drawn once for both appearances at the width of `size`. Needs a
// QGuiApplication.
class IconSet {
public:
    explicit IconSet(QSize size = {18, 18});

    ThemedImage folder;
    ThemedImage file_add;
    ThemedImage play;
    ThemedImage settings;
    ThemedImage refresh;
    ThemedImage save;
    ThemedImage browse;
    ThemedImage check;
    ThemedImage cross;
    ThemedImage music;
    ThemedImage info;
    ThemedImage download;
    ThemedImage history;
};

} // namespace wavrel::icons
