// A recorder of vector drawing: fills, lines and shapes, kept as commands that give bounds and hit
// tests here and are replayed by the renderer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/display/geom.h"
#include "runtime/value/value.h"

namespace rt {

class BitmapData;

struct FillStyle {
    enum class Kind : std::uint8_t { Solid, Bitmap, LinearGradient, RadialGradient } kind = Kind::Solid;
    std::uint32_t color = 0;  // 0xRRGGBB
    double alpha = 1;
    std::shared_ptr<BitmapData> bitmap;
    Matrix matrix;  // bitmap or gradient space to local space
    bool repeat = true, smooth = false;
    std::vector<std::uint32_t> colors;  // gradient stops
    std::vector<double> alphas;
    std::vector<double> ratios;  // 0..255
};

struct LineStyle {
    double thickness = -1;  // < 0: no line
    std::uint32_t color = 0;
    double alpha = 1;
    String caps = u"round";    // "none", "round", "square"
    String joints = u"round";  // "round", "bevel", "miter"
    double miterLimit = 3;
    bool active() const { return thickness >= 0; }
};

struct GraphicsCommand {
    enum class Op : std::uint8_t { BeginFill, EndFill, LineStyle, MoveTo, LineTo, CurveTo, CubicCurveTo };
    Op op;
    double v[6] = {0, 0, 0, 0, 0, 0};             // MoveTo/LineTo: x y; CurveTo: cx cy x y; Cubic: c1 c2 p
    std::shared_ptr<const FillStyle> fill{};      // BeginFill
    std::shared_ptr<const rt::LineStyle> line{};  // LineStyle
};

class Graphics {
public:
    void clear();
    void beginFill(std::uint32_t color, double alpha = 1);
    void beginBitmapFill(std::shared_ptr<BitmapData> bitmap,
                         const std::optional<Matrix>& matrix = std::nullopt, bool repeat = true,
                         bool smooth = false);
    // type "linear" or "radial"; ratios 0..255; matrix maps the gradient box (-819.2..819.2) to local.
    void beginGradientFill(const String& type, std::vector<std::uint32_t> colors, std::vector<double> alphas,
                           std::vector<double> ratios, const Matrix& matrix = {});
    void endFill();
    // thickness NaN or < 0 turns lines off.
    void lineStyle(double thickness = -1, std::uint32_t color = 0, double alpha = 1, String caps = u"round",
                   String joints = u"round", double miterLimit = 3);
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double controlX, double controlY, double anchorX, double anchorY);
    void cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    void drawRect(double x, double y, double w, double h);
    // ellipseHeight NaN: same as ellipseWidth.
    void drawRoundRect(double x, double y, double w, double h, double ellipseWidth,
                       double ellipseHeight = NAN);
    void drawCircle(double x, double y, double radius);
    void drawEllipse(double x, double y, double w, double h);

    const std::vector<GraphicsCommand>& commands() const { return commands_; }
    bool empty() const { return commands_.empty(); }
    std::optional<Rect> bounds(bool withStrokes) const;
    // Whether a local point lies in a filled area (even-odd) or on a line.
    bool hitTest(Point p) const;

private:
    struct Flat;  // flattened outline, built lazily for bounds and hit tests
    const Flat& flat() const;
    void push(GraphicsCommand c);
    void closeFillIfOpen();

    std::vector<GraphicsCommand> commands_;
    Point pen_, subpathStart_;
    bool filling_ = false;
    mutable std::shared_ptr<Flat> flat_;
};

// The order every renderer draws a Graphics in: each fill as one even-odd path, then the lines drawn while
// it was open, each line style's part of the outline in the order drawn. A path is replayed from its start.
using GraphicsPath = std::vector<const GraphicsCommand*>;
void forEachGraphicsPath(
    const Graphics& g, const std::function<void(const FillStyle&, const GraphicsPath&, Point start)>& fill,
    const std::function<void(const LineStyle&, const GraphicsPath&, Point start)>& stroke);

}  // namespace rt
