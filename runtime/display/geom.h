// Points, rectangles and 2-D affine matrices of the display tree (pixels, y down).
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace rt {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    double length() const { return std::hypot(x, y); }
    static double distance(const Point& a, const Point& b) { return (a - b).length(); }
};

// Stored as a corner and a size; the right and bottom edges are derived. A zero or negative size
// counts as empty.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
    double left() const { return x; }
    double top() const { return y; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // The left and top edges are inside, the right and bottom ones outside, so a point on the
    // border shared by two adjacent rectangles belongs to one of them.
    bool contains(double px, double py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    bool contains(const Point& p) const { return contains(p.x, p.y); }
    // Rectangles that merely touch along an edge do not intersect, since their overlap has no
    // area.
    bool intersects(const Rect& o) const { return !intersected(o).isEmpty(); }
    Rect offset(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    // Grows each side, so the size changes by twice the amount; negative values shrink it and can
    // leave a negative size, which isEmpty reports.
    Rect inflated(double dx, double dy) const { return {x - dx, y - dy, width + 2 * dx, height + 2 * dy}; }
    // An empty operand is ignored along with its position, so a default Rect does not pull the
    // result towards the origin.
    Rect united(const Rect& o) const {
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        double l = std::min(x, o.x), t = std::min(y, o.y);
        return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
    }
    Rect intersected(const Rect& o) const {
        double l = std::max(x, o.x), t = std::max(y, o.y);
        double r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        // No overlap gives the all-zero rectangle, not one with a negative size.
        if (r <= l || b <= t) return {};
        return {l, t, r - l, b - t};
    }
};

// Grows acc to hold r; unlike Rect::united a zero-size rectangle (a line, a point) still counts.
inline void extend(std::optional<Rect>& acc, const Rect& r) {
    if (!acc) {
        acc = r;
        return;
    }
    double l = std::min(acc->x, r.x), t = std::min(acc->y, r.y);
    double rr = std::max(acc->right(), r.right()), b = std::max(acc->bottom(), r.bottom());
    acc = Rect{l, t, rr - l, b - t};
}

// | a c tx |
// | b d ty |
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const Matrix&) const = default;

    static Matrix translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Matrix scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // With y down, a positive angle turns clockwise on screen: a quarter turn takes (1, 0) to (0,
    // 1).
    static Matrix rotation(double radians) {
        double cs = std::cos(radians), sn = std::sin(radians);
        return {cs, sn, -sn, cs, 0, 0};
    }

    bool isIdentity() const { return *this == Matrix{}; }
    // A finite, non-zero determinant: the transform can be undone (and draws something).
    bool invertible() const {
        const double det = a * d - b * c;
        // The finite test also rejects NaN and overflowed determinants, which would pass the
        // comparison with 0.
        return det != 0 && std::isfinite(det);
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Applies the linear part only (a direction, not a position).
    Point applyDelta(Point p) const { return {a * p.x + c * p.y, b * p.x + d * p.y}; }
    // this applied after m: (this * m)(p) = this(m(p))
    Matrix operator*(const Matrix& m) const {
        // Order matters: translation(10, 0) * scaling(2, 2) takes x = 3 to 16, the reverse product
        // takes it to 26.
        return {a * m.a + c * m.b, b * m.a + d * m.b,        a * m.c + c * m.d,
                b * m.c + d * m.d, a * m.tx + c * m.ty + tx, b * m.tx + d * m.ty + ty};
    }
    Matrix inverted() const {
        double det = a * d - b * c;
        // A matrix that flattens the plane has no inverse; this result avoids dividing by zero and
        // sends every finite point to (-tx, -ty). Test invertible() first where that matters.
        if (det == 0) return {0, 0, 0, 0, -tx, -ty};
        // Example: scale 2 with tx 10 has det 4 and inverts to scale 0.5 with tx -5, so x = 16
        // goes back to 3.
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    // Bounding box of a rectangle under this transform.
    Rect mapRect(const Rect& r) const {
        // All four corners are needed because rotation or skew can make any of them the extreme
        // one. A 10 x 20 rectangle at the origin, turned a quarter, gives x -20, y 0, width 20,
        // height 10.
        Point p[4] = {apply({r.x, r.y}), apply({r.right(), r.y}), apply({r.x, r.bottom()}),
                      apply({r.right(), r.bottom()})};
        double l = p[0].x, t = p[0].y, rr = p[0].x, bb = p[0].y;
        for (auto& q : p)
            l = std::min(l, q.x), t = std::min(t, q.y), rr = std::max(rr, q.x), bb = std::max(bb, q.y);
        return {l, t, rr - l, bb - t};
    }
};

}  // namespace rt
