#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QString>

#include <initializer_list>

// The pieces of the icons that only icons.cpp and the tests use, kept out of icons.h so that
// they are no part of the module's interface. No other header includes this one.

namespace wavrel::icons {

// "#rrggbb" as a colour: every leading "#" is dropped, characters 1-2, 3-4 and 5-6 are read
// as hexadecimal bytes and anything after the sixth is ignored. Throws wavrel::Error when a
// piece is empty or not hexadecimal.
QColor _hex_to_rgba(const QString& colour, int alpha = 255);

// Line widths in pixels for edge length s: thin outlines and thick strokes stay at least
// one and two pixels wide on small icons.
int _thin_width(int s);
int _thick_width(int s);

// A box as left, top, right and bottom.
struct Box {
    double left;
    double top;
    double right;
    double bottom;
};

// A transparent square image with an antialiasing painter on it. Every coordinate, radius
// and box is a fraction of the edge length; angles are degrees, clockwise from 3 o'clock.
// To keep 18-pixel icons crisp, boxes and lines along an axis are moved by less than a pixel
// onto whole pixels: the edges of filled shapes onto pixel edges, strokes so that they cover
// whole pixels. Polygons and slanted lines are drawn exactly where they are given.
class Canvas {
public:
    explicit Canvas(int edge);
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int edge() const { return image_.width(); }
    void set_ink(const QColor& ink) { ink_ = ink; }

    void fill_rect(const Box& box, double corner_radius = 0);
    void outline_rect(const Box& box, int width, double corner_radius = 0);
    void fill_ellipse(const Box& box);
    void outline_ellipse(const Box& box, int width);
    void fill_polygon(std::initializer_list<QPointF> points);
    // A clockwise arc on the ellipse inscribed in `box`.
    void arc(const Box& box, double start_degrees, double end_degrees, int width);
    void line(QPointF from, QPointF to, int width);
    // A line through several points, its segments joined with rounded joints.
    void joined_line(std::initializer_list<QPointF> points, int width);

    // Ends the drawing and answers the image.
    QImage finish();

private:
    QPointF at(QPointF point) const { return point * edge(); }
    QRectF fill_box(const Box& box) const;
    QRectF stroke_box(const Box& box, int width) const;
    void stroke_with(int width, Qt::PenJoinStyle join = Qt::MiterJoin);
    void fill_with();

    QImage image_;
    QPainter painter_;
    QColor ink_;
};

// A fresh canvas of edge length s.
Canvas _create_canvas(int s = 24);

} // namespace wavrel::icons
