/*
 * Records drawing calls as a list of commands and reads that list back in two ways. For bounds and
 * hit tests it is flattened into straight pieces on first use and cached until the next command;
 * for renderers the original commands are grouped into fill and stroke paths. The shape helpers
 * are built from the basic move, line and curve calls, so they follow the same route. The pen and
 * the start of the current outline are tracked while recording, so that an open fill can be closed
 * before another begins or the fill ends.
 */
#include "runtime/display/graphics.h"

#include <numbers>

#include "runtime/display/bitmap_data.h"
#include "runtime/display/display_object.h"

namespace rt {

// Curves are cut into straight pieces for bounds and hit tests; the renderer draws the real curves.
struct Graphics::Flat {
    // One group per BeginFill, with a new outline at each move inside it. Keeping them together
    // lets an inner outline cut a hole.
    struct Group {
        std::vector<std::vector<Point>> polys;
    };
    struct Segment {
        Point a, b;
        double half;
    };
    std::vector<Group> fills;
    std::vector<Segment> lines;
    // The first holds the bare path, the second is padded by half the line width. Both stay unset
    // until something is drawn.
    std::optional<Rect> bounds, strokeBounds;
};

namespace {
constexpr int kCurvePieces = 16;
// Four cubic pieces with this handle length make a circle to within 0.03%.
constexpr double kKappa = 0.5522847498307936;

void extend(std::optional<Rect>& acc, Point p, double pad = 0) {
    rt::extend(acc, Rect{p.x - pad, p.y - pad, 2 * pad, 2 * pad});
}

double segmentDistance(Point p, Point a, Point b) {
    Point ab = b - a, ap = p - a;
    double len2 = ab.x * ab.x + ab.y * ab.y;
    // The projection onto the segment is clamped to its ends, and a zero-length segment is treated
    // as the point a. For a segment from (0, 0) to (10, 0) and the point (13, 4), t is 1.3,
    // clamped to 1, and the distance is 5.
    double t = len2 > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len2, 0.0, 1.0) : 0;
    return Point::distance(p, {a.x + t * ab.x, a.y + t * ab.y});
}
}  // namespace

void Graphics::push(GraphicsCommand c) {
    commands_.push_back(std::move(c));
    // The flattened copy no longer matches the commands, so the next bounds or hit test rebuilds
    // it.
    flat_.reset();
    DisplayObject::invalidate();
}

// The line style lives only in the commands, so it goes too: drawing after this has no line until
// lineStyle is called again.
void Graphics::clear() {
    commands_.clear();
    flat_.reset();
    pen_ = subpathStart_ = {};
    filling_ = false;
    DisplayObject::invalidate();
}

// An open fill outline is closed with a line back to its start (stroked with the line style in force).
void Graphics::closeFillIfOpen() {
    // moveTo moves the start along with the pen, so the closing line belongs to the latest outline
    // only.
    if (filling_ && pen_ != subpathStart_) lineTo(subpathStart_.x, subpathStart_.y);
}

void Graphics::beginFill(std::uint32_t color, double alpha) {
    // Must come before the new command, so that the closing line is still recorded under the old
    // fill and returns to the old start.
    closeFillIfOpen();
    auto f = std::make_shared<FillStyle>();
    f->color = color & 0xFFFFFF;
    // NaN is replaced first because the clamp would not catch it.
    f->alpha = std::clamp(std::isnan(alpha) ? 1.0 : alpha, 0.0, 1.0);
    GraphicsCommand c{GraphicsCommand::Op::BeginFill};
    c.fill = std::move(f);
    push(std::move(c));
    filling_ = true;
    // A fill begun without a moveTo starts its outline at the current pen.
    subpathStart_ = pen_;
}

void Graphics::beginBitmapFill(std::shared_ptr<BitmapData> bitmap, const std::optional<Matrix>& matrix,
                               bool repeat, bool smooth) {
    closeFillIfOpen();
    auto f = std::make_shared<FillStyle>();
    f->kind = FillStyle::Kind::Bitmap;
    f->bitmap = std::move(bitmap);
    f->matrix = matrix.value_or(Matrix{});
    f->repeat = repeat;
    f->smooth = smooth;
    GraphicsCommand c{GraphicsCommand::Op::BeginFill};
    c.fill = std::move(f);
    push(std::move(c));
    filling_ = true;
    subpathStart_ = pen_;
}

void Graphics::beginGradientFill(const String& type, std::vector<std::uint32_t> colors,
                                 std::vector<double> alphas, std::vector<double> ratios,
                                 const Matrix& matrix) {
    closeFillIfOpen();
    auto f = std::make_shared<FillStyle>();
    // Any type other than "radial" gives a linear gradient.
    f->kind = type == u"radial" ? FillStyle::Kind::RadialGradient : FillStyle::Kind::LinearGradient;
    // The three lists are cut to the shortest, so a stop has all its parts: 3 colours, 2 alphas
    // and 3 ratios leave 2 stops.
    std::size_t n = std::min({colors.size(), alphas.size(), ratios.size()});
    colors.resize(n), alphas.resize(n), ratios.resize(n);
    f->colors = std::move(colors);
    f->alphas = std::move(alphas);
    f->ratios = std::move(ratios);
    f->matrix = matrix;
    GraphicsCommand c{GraphicsCommand::Op::BeginFill};
    c.fill = std::move(f);
    push(std::move(c));
    filling_ = true;
    subpathStart_ = pen_;
}

void Graphics::endFill() {
    closeFillIfOpen();
    if (!filling_) return;
    push(GraphicsCommand{GraphicsCommand::Op::EndFill});
    filling_ = false;
}

void Graphics::lineStyle(double thickness, std::uint32_t color, double alpha, String caps, String joints,
                         double miterLimit) {
    auto l = std::make_shared<rt::LineStyle>();
    // Zero is kept and still counts as a line; only negative values turn lines off, which is why
    // NaN becomes -1.
    l->thickness = std::isnan(thickness) ? -1 : std::min(thickness, 255.0);
    l->color = color & 0xFFFFFF;
    l->alpha = std::clamp(std::isnan(alpha) ? 1.0 : alpha, 0.0, 1.0);
    l->caps = std::move(caps);
    l->joints = std::move(joints);
    l->miterLimit = miterLimit;
    GraphicsCommand c{GraphicsCommand::Op::LineStyle};
    c.line = std::move(l);
    push(std::move(c));
}

void Graphics::moveTo(double x, double y) {
    GraphicsCommand c{GraphicsCommand::Op::MoveTo};
    c.v[0] = x, c.v[1] = y;
    push(c);
    pen_ = subpathStart_ = {x, y};
}

void Graphics::lineTo(double x, double y) {
    GraphicsCommand c{GraphicsCommand::Op::LineTo};
    c.v[0] = x, c.v[1] = y;
    push(c);
    pen_ = {x, y};
}

void Graphics::curveTo(double cx, double cy, double x, double y) {
    GraphicsCommand c{GraphicsCommand::Op::CurveTo};
    c.v[0] = cx, c.v[1] = cy, c.v[2] = x, c.v[3] = y;
    push(c);
    pen_ = {x, y};
}

void Graphics::cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    GraphicsCommand c{GraphicsCommand::Op::CubicCurveTo};
    c.v[0] = c1x, c.v[1] = c1y, c.v[2] = c2x, c.v[3] = c2y, c.v[4] = x, c.v[5] = y;
    push(c);
    pen_ = {x, y};
}

void Graphics::drawRect(double x, double y, double w, double h) {
    moveTo(x, y);
    lineTo(x + w, y);
    lineTo(x + w, y + h);
    lineTo(x, y + h);
    // The explicit return gives the fourth side a stroke even when no fill is open to close it.
    lineTo(x, y);
}

void Graphics::drawRoundRect(double x, double y, double w, double h, double ew, double eh) {
    if (std::isnan(eh)) eh = ew;
    // A corner takes at most half a side: width 20 with ellipse width 50 gives radius 10, not 25,
    // so opposite corners cannot overlap.
    double rx = std::min(std::abs(ew) / 2, std::abs(w) / 2), ry = std::min(std::abs(eh) / 2, std::abs(h) / 2);
    if (rx <= 0 || ry <= 0) return drawRect(x, y, w, h);
    double kx = rx * kKappa, ky = ry * kKappa, r = x + w, b = y + h;
    // Starts on the right edge above the bottom corner and runs clockwise on screen through
    // bottom, left and top.
    moveTo(r, b - ry);
    cubicCurveTo(r, b - ry + ky, r - rx + kx, b, r - rx, b);
    lineTo(x + rx, b);
    cubicCurveTo(x + rx - kx, b, x, b - ry + ky, x, b - ry);
    lineTo(x, y + ry);
    cubicCurveTo(x, y + ry - ky, x + rx - kx, y, x + rx, y);
    lineTo(r - rx, y);
    cubicCurveTo(r - rx + kx, y, r, y + ry - ky, r, y + ry);
    lineTo(r, b - ry);
}

void Graphics::drawEllipse(double x, double y, double w, double h) {
    double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry, kx = rx * kKappa, ky = ry * kKappa;
    // Four quarter arcs from the rightmost point, clockwise on screen. For radius 10 the handles
    // are about 5.52 long.
    moveTo(cx + rx, cy);
    cubicCurveTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    cubicCurveTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    cubicCurveTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    cubicCurveTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
}

void Graphics::drawCircle(double x, double y, double radius) {
    drawEllipse(x - radius, y - radius, 2 * radius, 2 * radius);
}

// Replays the commands once with its own pen, fill and line state and caches the result. The
// returned reference holds only until the next command or clear.
const Graphics::Flat& Graphics::flat() const {
    if (flat_) return *flat_;
    auto f = std::make_shared<Flat>();
    bool fill = false;
    double half = -1;  // < 0: no line
    Point pen;
    std::vector<Point>* poly = nullptr;
    auto startPoly = [&](Point p) {
        if (!fill) {
            poly = nullptr;
            return;
        }
        // Growing these vectors can move their elements, so poly is taken anew after each
        // addition.
        f->fills.back().polys.push_back({p});
        poly = &f->fills.back().polys.back();
    };
    auto lineTo = [&](Point p) {
        if (poly) poly->push_back(p);
        // Uses pen as the start of the segment, so pen may only be moved at the end.
        if (half >= 0) f->lines.push_back({pen, p, half});
        extend(f->bounds, p);
        extend(f->strokeBounds, p, std::max(half, 0.0));
        pen = p;
    };
    for (const auto& c : commands_) {
        switch (c.op) {
            case GraphicsCommand::Op::BeginFill:
                fill = true;
                f->fills.emplace_back();
                // If a moveTo follows at once, this outline keeps a single point, which hitTest
                // skips.
                startPoly(pen);
                break;
            case GraphicsCommand::Op::EndFill:
                fill = false;
                poly = nullptr;
                break;
            case GraphicsCommand::Op::LineStyle:
                // Lines thinner than 1 are measured as 1 wide, so a thickness of 0 gives half =
                // 0.5 and can still be hit.
                half = c.line->active() ? std::max(c.line->thickness, 1.0) / 2 : -1;
                break;
            case GraphicsCommand::Op::MoveTo:
                pen = {c.v[0], c.v[1]};
                startPoly(pen);
                break;
            case GraphicsCommand::Op::LineTo: {
                Point p{c.v[0], c.v[1]};
                // A line to the same place with neither fill nor line style leaves the bounds
                // alone.
                if (pen == p && !poly && half < 0) break;
                // A moveTo alone draws nothing; the first line makes the start point count.
                extend(f->bounds, pen);
                extend(f->strokeBounds, pen, std::max(half, 0.0));
                lineTo(p);
                break;
            }
            case GraphicsCommand::Op::CurveTo: {
                // The start is saved because lineTo moves pen at each piece, while the curve
                // formula needs the original point throughout.
                Point p0 = pen, c1{c.v[0], c.v[1]}, p1{c.v[2], c.v[3]};
                extend(f->bounds, pen);
                extend(f->strokeBounds, pen, std::max(half, 0.0));
                // Begins at 1 since the start point is already in the outline; at the last step u
                // is 0, so the curve ends exactly on its anchor.
                for (int i = 1; i <= kCurvePieces; ++i) {
                    double t = double(i) / kCurvePieces, u = 1 - t;
                    lineTo({u * u * p0.x + 2 * u * t * c1.x + t * t * p1.x,
                            u * u * p0.y + 2 * u * t * c1.y + t * t * p1.y});
                }
                break;
            }
            case GraphicsCommand::Op::CubicCurveTo: {
                Point p0 = pen, c1{c.v[0], c.v[1]}, c2{c.v[2], c.v[3]}, p1{c.v[4], c.v[5]};
                extend(f->bounds, pen);
                extend(f->strokeBounds, pen, std::max(half, 0.0));
                for (int i = 1; i <= kCurvePieces; ++i) {
                    double t = double(i) / kCurvePieces, u = 1 - t;
                    double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
                    lineTo({w0 * p0.x + w1 * c1.x + w2 * c2.x + w3 * p1.x,
                            w0 * p0.y + w1 * c1.y + w2 * c2.y + w3 * p1.y});
                }
                break;
            }
        }
    }
    flat_ = std::move(f);
    return *flat_;
}

std::optional<Rect> Graphics::bounds(bool withStrokes) const {
    const Flat& f = flat();
    return withStrokes ? f.strokeBounds : f.bounds;
}

bool Graphics::hitTest(Point p) const {
    const Flat& f = flat();
    // Quick rejection before the outlines are walked. The edges count as inside here, unlike in
    // Rect::contains.
    if (!f.strokeBounds || p.x < f.strokeBounds->x || p.y < f.strokeBounds->y ||
        p.x > f.strokeBounds->right() || p.y > f.strokeBounds->bottom())
        return false;
    for (const auto& g : f.fills) {
        bool inside = false;  // even-odd over every outline of the fill
        for (const auto& poly : g.polys) {
            std::size_t n = poly.size();
            if (n < 3) continue;
            // j trails i and begins at the last point, so the edge from last to first is tested
            // even when the outline was left open.
            for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
                const Point &a = poly[i], &b = poly[j];
                // Counts edges crossed to the right of p. The first test is true only when the
                // ends lie on different sides, so the divisor is never zero and a shared corner is
                // not counted twice. With squares 0..10 and 3..7 in one fill, (1, 5) crosses three
                // edges and is inside; (5, 5) crosses two and is in the hole.
                if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                    inside = !inside;
            }
        }
        // Fills are judged one by one, so overlapping fills do not cancel each other as outlines
        // of one fill do.
        if (inside) return true;
    }
    // Only the distance counts, so line ends act as round whatever the caps setting.
    for (const auto& s : f.lines)
        if (segmentDistance(p, s.a, s.b) <= s.half) return true;
    return false;
}

// The paths hold raw pointers into g.commands(), so a callback must not change g or keep them
// beyond its life. start is needed because a path may open with a line or curve rather than a
// move.
void forEachGraphicsPath(
    const Graphics& g, const std::function<void(const FillStyle&, const GraphicsPath&, Point start)>& onFill,
    const std::function<void(const LineStyle&, const GraphicsPath&, Point start)>& onStroke) {
    struct Stroke {
        std::shared_ptr<const LineStyle> style;
        Point start;
        GraphicsPath path;
    };
    std::shared_ptr<const FillStyle> fill;
    std::shared_ptr<const LineStyle> line;
    GraphicsPath fillPath;
    Point fillStart, pen;
    std::vector<Stroke> strokes;

    // Fills go down first, then the lines drawn while they were open.
    auto flush = [&] {
        if (fill && !fillPath.empty()) onFill(*fill, fillPath, fillStart);
        fillPath.clear();
        fillStart = pen;
        for (auto& s : strokes)
            if (!s.path.empty()) onStroke(*s.style, s.path, s.start);
        strokes.clear();
        // A line style outlives the fill it was set in, so the next part starts with an empty
        // stroke at the current pen.
        if (line) strokes.push_back({line, pen, {}});
    };
    for (const auto& c : g.commands()) {
        switch (c.op) {
            case GraphicsCommand::Op::BeginFill:
                // Flushes while fill still names the old style, since the gathered path belongs to
                // it.
                flush();
                fill = c.fill;
                break;
            case GraphicsCommand::Op::EndFill:
                flush();
                fill = nullptr;
                break;
            case GraphicsCommand::Op::LineStyle:
                // A change of style starts a separate stroke at the pen; turning lines off drops
                // the last entry if nothing was drawn with it.
                line = c.line->active() ? c.line : nullptr;
                if (line)
                    strokes.push_back({line, pen, {}});
                else if (!strokes.empty() && strokes.back().path.empty())
                    strokes.pop_back();
                break;
            default: {
                if (fill) fillPath.push_back(&c);
                if (line && !strokes.empty() && strokes.back().style == line)
                    strokes.back().path.push_back(&c);
                // Index of the end point within v: 0 for a move or line, 2 after one control
                // point, 4 after two.
                int n = c.op == GraphicsCommand::Op::CurveTo        ? 2
                        : c.op == GraphicsCommand::Op::CubicCurveTo ? 4
                                                                    : 0;
                pen = {c.v[n], c.v[n + 1]};
                break;
            }
        }
    }
    // Delivers what was drawn after the last fill command, including a fill that was never ended.
    flush();
}

}  // namespace rt
