/*
 * Draws the program's icons from simple shapes and pairs each drawing for the light and the dark
 * appearance. An icon function hands its shapes to draw_icon, which makes a Canvas, sets its ink,
 * runs the shapes and takes the image. Canvas scales fractions of the edge to pixels, snaps boxes
 * and axis-parallel lines, and sets pen and brush anew for each shape, so shapes share nothing but
 * the image and the ink. IconSet goes through draw_themed, which calls an icon function once per
 * colour.
 */
#include "icons.h"
#include "icons_detail.h"

#include "wavrel_converter/common/error.h"

#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace wavrel::icons {

namespace {

// ASCII ranges on purpose: QChar::isDigit would also accept the digits of other scripts.
bool is_hex_digit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// One colour byte from up to two hex digits. QString::toInt alone would also take a sign,
// blanks or a "0x" prefix.
int hex_byte(const QString& piece, const QString& colour) {
    // The empty check is needed because all_of is true for an empty range. "#1234" fails here on
    // its third piece, and the error names the whole colour, not the piece.
    if (piece.isEmpty() || !std::all_of(piece.begin(), piece.end(), is_hex_digit)) {
        throw Error(QStringLiteral("Ungültige Farbe: %1").arg(colour));
    }
    // A lone digit counts as its own value: "#12345" ends in a piece "5", which gives 5, not 0x55.
    return piece.toInt(nullptr, 16);
}

// Coordinates computed with sines and cosines carry rounding noise; differences below this
// count as none, so such lines land where the exact values would put them.
constexpr double ROUNDING_NOISE = 1e-9;

// The nearest position for the middle of a stroke where it covers whole pixels: a pixel's
// centre for odd widths, a pixel's edge for even ones.
double crisp_stroke_centre(double position, int width) {
    // Position 4.5 stays 4.5 at width 1, filling pixel 4, and becomes 5 at width 2, filling pixels
    // 4 and 5. Without the added noise, 8.9999999999 would floor to 8 and land a pixel too low.
    return width % 2 == 1 ? std::floor(position + ROUNDING_NOISE) + 0.5 : std::round(position);
}

// Moves a horizontal or vertical line onto whole pixels; leaves slanted lines alone.
QLineF crisp_line(QLineF line, int width) {
    // The ends are rounded too, since flat caps stop exactly there. At 18 pixels the bar of the
    // plus in icon_file_add runs from (5.22, 9) to (10.62, 9) and becomes (5, 9.5) to (11, 9.5).
    if (std::abs(line.y1() - line.y2()) < ROUNDING_NOISE) {
        const double y = crisp_stroke_centre(line.y1(), width);
        return {std::round(line.x1()), y, std::round(line.x2()), y};
    }
    if (std::abs(line.x1() - line.x2()) < ROUNDING_NOISE) {
        const double x = crisp_stroke_centre(line.x1(), width);
        return {x, std::round(line.y1()), x, std::round(line.y2())};
    }
    return line;
}

// Every icon: a fresh canvas, the colour converted once, the icon's shapes in order.
QImage draw_icon(const QString& colour, int s, const std::function<void(Canvas&)>& shapes) {
    Canvas canvas = _create_canvas(s);
    // Must come before the shapes, which read the ink as they are drawn. A malformed colour throws
    // here, before anything is painted.
    canvas.set_ink(_hex_to_rgba(colour));
    shapes(canvas);
    return canvas.finish();
}

using DrawIcon = QImage (*)(const QString& colour, int s);

// The drawings are square with the width of `size` as their edge; its height counts only for the
// display size.
ThemedImage draw_themed(DrawIcon draw, const QString& light, const QString& dark, QSize size) {
    return make_icon_image(draw(light, size.width()), draw(dark, size.width()), size);
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

QColor _hex_to_rgba(const QString& colour, int alpha) {
    qsizetype start = 0;
    while (start < colour.size() && colour[start] == u'#') {
        ++start;
    }
    const QString digits = colour.mid(start);
    return QColor(hex_byte(digits.mid(0, 2), colour), hex_byte(digits.mid(2, 2), colour),
                  hex_byte(digits.mid(4, 2), colour), alpha);
}

// Truncates: 18 pixels give 1.44, so 1, and 30 give 2.4, so 2.
int _thin_width(int s) {
    return std::max(1, static_cast<int>(0.08 * s));
}

// 18 pixels give 1.8, truncated to 1 and raised to 2; 35 give 3.
int _thick_width(int s) {
    return std::max(2, static_cast<int>(0.1 * s));
}

Canvas::Canvas(int edge) : image_(edge, edge, QImage::Format_ARGB32_Premultiplied) {
    // A new QImage holds uninitialised memory, so it has to be cleared before painting.
    image_.fill(Qt::transparent);
    painter_.begin(&image_);
    painter_.setRenderHint(QPainter::Antialiasing);
}

Canvas _create_canvas(int s) {
    // Canvas can be neither copied nor moved; returning it this way builds it directly in the
    // caller's variable.
    return Canvas(s);
}

// Rounds each edge by itself, not the size. At 18 pixels the folder's tab spans 1.44 to 8.1 across
// and becomes 1 to 8.
QRectF Canvas::fill_box(const Box& box) const {
    const double s = edge();
    return QRectF(QPointF(std::round(box.left * s), std::round(box.top * s)),
                  QPointF(std::round(box.right * s), std::round(box.bottom * s)));
}

// The box describes the middle of the stroke, so its snapping depends on the width. At 18 pixels
// and width 1, edges at 1.8 and 16.2 move to 1.5 and 16.5, which leaves one free pixel on either
// side.
QRectF Canvas::stroke_box(const Box& box, int width) const {
    const double s = edge();
    return QRectF(
        QPointF(crisp_stroke_centre(box.left * s, width), crisp_stroke_centre(box.top * s, width)),
        QPointF(crisp_stroke_centre(box.right * s, width),
                crisp_stroke_centre(box.bottom * s, width)));
}

// Clears the brush as well, or an outline drawn after a filled shape would be filled too.
void Canvas::stroke_with(int width, Qt::PenJoinStyle join) {
    painter_.setPen(QPen(ink_, width, Qt::SolidLine, Qt::FlatCap, join));
    painter_.setBrush(Qt::NoBrush);
}

// Without NoPen the pen of an earlier stroke would add a border and make the shape larger.
void Canvas::fill_with() {
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(ink_);
}

void Canvas::fill_rect(const Box& box, double corner_radius) {
    fill_with();
    painter_.drawRoundedRect(fill_box(box), corner_radius * edge(), corner_radius * edge());
}

void Canvas::outline_rect(const Box& box, int width, double corner_radius) {
    stroke_with(width);
    painter_.drawRoundedRect(stroke_box(box, width), corner_radius * edge(),
                             corner_radius * edge());
}

void Canvas::fill_ellipse(const Box& box) {
    fill_with();
    painter_.drawEllipse(fill_box(box));
}

void Canvas::outline_ellipse(const Box& box, int width) {
    stroke_with(width);
    painter_.drawEllipse(stroke_box(box, width));
}

void Canvas::fill_polygon(std::initializer_list<QPointF> points) {
    QPolygonF polygon;
    for (const QPointF& point : points) {
        polygon << at(point);
    }
    fill_with();
    painter_.drawPolygon(polygon);
}

// Adding 360 before the fmod lets an arc pass 3 o'clock: 270 to 90 gives -180 + 360 = 180 degrees.
// Equal angles, or 0 to 360, give a span of 0, so a full circle takes outline_ellipse.
void Canvas::arc(const Box& box, double start_degrees, double end_degrees, int width) {
    // Qt counts angles counter-clockwise in sixteenths of a degree.
    const double clockwise_span = std::fmod(end_degrees - start_degrees + 360.0, 360.0);
    stroke_with(width);
    painter_.drawArc(stroke_box(box, width), static_cast<int>(std::lround(-start_degrees * 16)),
                     static_cast<int>(std::lround(-clockwise_span * 16)));
}

void Canvas::line(QPointF from, QPointF to, int width) {
    stroke_with(width);
    painter_.drawLine(crisp_line(QLineF(at(from), at(to)), width));
}

void Canvas::joined_line(std::initializer_list<QPointF> points, int width) {
    QPolygonF polyline;
    for (const QPointF& point : points) {
        polyline << at(point);
    }
    stroke_with(width, Qt::RoundJoin);
    painter_.drawPolyline(polyline);
}

// The painter ends first so that nothing still paints on the image handed out; the canvas can draw
// no more shapes afterwards.
QImage Canvas::finish() {
    painter_.end();
    return image_;
}

QImage icon_folder(const QString& colour, int s) {
    return draw_icon(colour, s, [](Canvas& c) {
        // Body and tab overlap, which leaves no seam; the ink is opaque, so the overlap does not
        // show.
        c.fill_rect({0.08, 0.25, 0.92, 0.85}, 0.08);
        c.fill_rect({0.08, 0.15, 0.45, 0.35}, 0.06); // the tab
    });
}

QImage icon_file_add(const QString& colour, int s) {
    return draw_icon(colour, s, [s](Canvas& c) {
        const int thin = _thin_width(s);
        c.outline_rect({0.17, 0.04, 0.71, 0.96}, thin, 0.06);
        // The plus crosses at (0.44, 0.5), the middle of the sheet's outline.
        c.line({0.29, 0.5}, {0.59, 0.5}, thin);
        c.line({0.44, 0.35}, {0.44, 0.65}, thin);
    });
}

QImage icon_play(const QString& colour, int s) {
    return draw_icon(colour, s, [](Canvas& c) {
        c.fill_polygon({{0.25, 0.15}, {0.8, 0.5}, {0.25, 0.85}});
    });
}

// A gear: a broad ring with eight square teeth and a hole. Teeth as wide as the gaps
// between them, and a ring broader than any other icon's lines, keep it from reading as a
// sun at 18 pixels.
QImage icon_settings(const QString& colour, int s) {
    return draw_icon(colour, s, [s](Canvas& c) {
        constexpr int TEETH = 8;
        constexpr double RING_MIDDLE = 0.25; // the ring spans radii 0.15 to 0.35
        // Less than the ring's outer radius of 0.35, so the teeth are rooted in the ring without a
        // gap.
        constexpr double TOOTH_INNER = 0.3;
        constexpr double TOOTH_OUTER = 0.47;
        constexpr double TOOTH_HALF_WIDTH = 0.085;
        const QPointF centre(0.5, 0.5);
        // The stroke lies half inside and half outside its radius. At 18 pixels the width is 3.6,
        // cut to 3, around radius 4.5, so the ring covers radii 3 to 6.
        c.outline_ellipse(
            {0.5 - RING_MIDDLE, 0.5 - RING_MIDDLE, 0.5 + RING_MIDDLE, 0.5 + RING_MIDDLE},
            std::max(3, static_cast<int>(0.2 * s)));
        for (int k = 0; k < TEETH; ++k) {
            // Teeth stand 45 degrees apart, and the offset of half a step puts gaps, not teeth, on
            // the horizontal and vertical axes.
            const double angle = radians(k * 360.0 / TEETH + 22.5);
            const QPointF out(std::cos(angle), std::sin(angle));
            // `out` turned by a quarter, so the corners below go round the tooth in order instead
            // of crossing.
            const QPointF side(-out.y(), out.x());
            c.fill_polygon({centre + TOOTH_INNER * out - TOOTH_HALF_WIDTH * side,
                            centre + TOOTH_OUTER * out - TOOTH_HALF_WIDTH * side,
                            centre + TOOTH_OUTER * out + TOOTH_HALF_WIDTH * side,
                            centre + TOOTH_INNER * out + TOOTH_HALF_WIDTH * side});
        }
    });
}

QImage icon_refresh(const QString& colour, int s) {
    return draw_icon(colour, s, [s](Canvas& c) {
        // Runs clockwise from lower right past the bottom, left and top to upper right, leaving a
        // gap of 60 degrees around 3 o'clock.
        c.arc({0.15, 0.15, 0.85, 0.85}, 30, 330, _thin_width(s));
        // The arrowhead sits across the arc's upper end and points along it into the gap,
        // wide enough to read as a head beside a one-pixel arc at 18 pixels.
        const double end = radians(330);
        const QPointF outward(std::cos(end), std::sin(end));
        const QPointF along(-outward.y(), outward.x()); // clockwise, into the gap
        // 0.35 is half the side of the arc's box, so the head sits on the arc. The base is about
        // (0.80, 0.33) and the tip about (0.93, 0.55); change the arc's box or end angle and these
        // must follow.
        const QPointF base = QPointF(0.5, 0.5) + 0.35 * outward;
        c.fill_polygon({base + 0.17 * outward, base + 0.26 * along, base - 0.17 * outward});
    });
}

QImage icon_save(const QString& colour, int s) {
    return draw_icon(colour, s, [s](Canvas& c) {
        const int thin = _thin_width(s);
        c.outline_rect({0.1, 0.1, 0.9, 0.9}, thin, 0.06);
        c.outline_rect({0.3, 0.55, 0.7, 0.85}, thin);
        c.fill_rect({0.3, 0.1, 0.7, 0.38});
    });
}

QImage icon_browse(const QString& colour, int s) {
    return draw_icon(colour, s, [s](Canvas& c) {
        c.outline_ellipse({0.12, 0.08, 0.62, 0.58}, _thin_width(s));
        c.line({0.55, 0.55}, {0.88, 0.88}, _thick_width(s)); // the handle
    });
}

QImage icon_check(const QString& colour, int s) {
    return draw_icon(colour, s, [s](Canvas& c) {
        // One polyline instead of two lines, whose flat ends would leave a notch at the bend.
        c.joined_line({{0.18, 0.52}, {0.4, 0.75}, {0.82, 0.25}}, _thick_width(s));
    });
}

QImage icon_cross(const QString& colour, int s) {
    return draw_icon(colour, s, [s](Canvas& c) {
        const int thick = _thick_width(s);
        c.line({0.22, 0.22}, {0.78, 0.78}, thick);
        c.line({0.78, 0.22}, {0.22, 0.78}, thick);
    });
}

QImage icon_music(const QString& colour, int s) {
    return draw_icon(colour, s, [s](Canvas& c) {
        const int thin = _thin_width(s);
        c.line({0.6, 0.15}, {0.6, 0.7}, thin);          // stem
        c.fill_ellipse({0.35, 0.6, 0.65, 0.85});        // head
        // The start is larger than the end, so the arc wraps through 0: the right half of the
        // ellipse, from top to bottom.
        c.arc({0.55, 0.12, 0.88, 0.45}, 270, 90, thin); // flag
    });
}

QImage icon_info(const QString& colour, int s) {
    return draw_icon(colour, s, [s](Canvas& c) {
        const int thin = _thin_width(s);
        c.outline_ellipse({0.1, 0.1, 0.9, 0.9}, thin);
        c.fill_ellipse({0.44, 0.22, 0.56, 0.34});
        c.line({0.5, 0.42}, {0.5, 0.75}, thin);
    });
}

QImage icon_download(const QString& colour, int s) {
    return draw_icon(colour, s, [s](Canvas& c) {
        const int thin = _thin_width(s);
        // Stops at 0.62, short of the point at 0.68 where the barbs meet, so its flat end does not
        // blunt the tip.
        c.line({0.5, 0.12}, {0.5, 0.62}, thin);
        c.line({0.3, 0.48}, {0.5, 0.68}, thin);
        c.line({0.7, 0.48}, {0.5, 0.68}, thin);
        c.line({0.2, 0.85}, {0.8, 0.85}, thin); // base
    });
}

// A clock face: the runs gone by.
QImage icon_history(const QString& colour, int s) {
    return draw_icon(colour, s, [s](Canvas& c) {
        const int thin = _thin_width(s);
        c.outline_ellipse({0.1, 0.1, 0.9, 0.9}, thin);
        c.joined_line({{0.5, 0.25}, {0.5, 0.5}, {0.68, 0.62}}, thin);
    });
}

// Check and cross pass one colour twice, so they look the same in both appearances.
IconSet::IconSet(QSize size)
    : folder(draw_themed(icon_folder, GREY_ON_LIGHT, GREY_ON_DARK, size)),
      file_add(draw_themed(icon_file_add, GREY_ON_LIGHT, GREY_ON_DARK, size)),
      play(draw_themed(icon_play, GREY_ON_LIGHT, GREY_ON_DARK, size)),
      settings(draw_themed(icon_settings, GREY_ON_LIGHT, GREY_ON_DARK, size)),
      refresh(draw_themed(icon_refresh, GREY_ON_LIGHT, GREY_ON_DARK, size)),
      save(draw_themed(icon_save, GREY_ON_LIGHT, GREY_ON_DARK, size)),
      browse(draw_themed(icon_browse, GREY_ON_LIGHT, GREY_ON_DARK, size)),
      check(draw_themed(icon_check, CHECK_GREEN, CHECK_GREEN, size)),
      cross(draw_themed(icon_cross, CROSS_RED, CROSS_RED, size)),
      music(draw_themed(icon_music, GREY_ON_LIGHT, GREY_ON_DARK, size)),
      info(draw_themed(icon_info, GREY_ON_LIGHT, GREY_ON_DARK, size)),
      download(draw_themed(icon_download, GREY_ON_LIGHT, GREY_ON_DARK, size)),
      history(draw_themed(icon_history, GREY_ON_LIGHT, GREY_ON_DARK, size)) {}

} // namespace wavrel::icons
