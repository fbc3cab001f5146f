// Draws the icon set as the window shows it, in both appearances, into one PNG: each
// appearance on its window background, first at display size, then enlarged pixel by pixel
// so that blur and off-centre shapes show.
#include "wavrel_converter/icons.h"

#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <vector>

using namespace wavrel::icons;

namespace {

constexpr int ZOOM = 8;
constexpr int GAP = 8;

struct Band {
    QColor background;
    std::vector<QImage> drawings;
};

std::vector<QImage> drawings(const IconSet& set, bool dark) {
    std::vector<QImage> images;
    for (const ThemedImage* icon : {&set.folder, &set.file_add, &set.play, &set.settings,
                                    &set.refresh, &set.save, &set.browse, &set.check, &set.cross,
                                    &set.music, &set.info, &set.download, &set.history}) {
        images.push_back(dark ? icon->dark() : icon->light());
    }
    return images;
}

// One appearance: a row at display size above a row enlarged ZOOM times.
void paint_band(QPainter& painter, const Band& band, int top, int edge, int width) {
    const int cell = edge * ZOOM + GAP;
    painter.fillRect(0, top, width, edge + GAP + cell, band.background);
    for (std::size_t i = 0; i < band.drawings.size(); ++i) {
        const int left = GAP + static_cast<int>(i) * cell;
        painter.drawImage(left, top + GAP / 2, band.drawings[i]);
        const QImage enlarged = band.drawings[i].scaled(edge * ZOOM, edge * ZOOM);
        painter.drawImage(left, top + edge + GAP, enlarged);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: icon_sheet OUTPUT.png [EDGE]\n");
        return 2;
    }
    const int edge = argc > 2 ? QString(argv[2]).toInt() : 18;
    const IconSet set(QSize(edge, edge));
    const std::vector<Band> bands{{QColor("#f0f0f0"), drawings(set, false)},
                                  {QColor("#000000"), drawings(set, true)}};

    const int cell = edge * ZOOM + GAP;
    const int band_height = edge + GAP + cell;
    QImage sheet(GAP + 12 * cell, 2 * band_height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        paint_band(painter, bands[i], static_cast<int>(i) * band_height, edge, sheet.width());
    }
    painter.end();
    return sheet.save(argv[1]) ? 0 : 1;
}
