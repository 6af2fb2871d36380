// Small display trees and the pixels every renderer must draw for them: one table, run by the unit tests on
// the Cairo renderer and in headless Chromium on the browser's canvas (canvas_main.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/display/display.h"
#include "runtime/platform/platform.h"

namespace pelmo::test {

struct Probe {
    int x, y;
    std::uint32_t argb;
    int tolerance = 3;  // per channel: antialiasing and 8-bit compositing differ a little between renderers
};

struct RenderRow {
    std::string name;
    int width, height;
    // The tree's root: its content and subtree are drawn on white, its own transform is not used.
    std::function<std::shared_ptr<rt::Sprite>()> tree;
    std::vector<Probe> probes;
};

const std::vector<RenderRow>& renderTable();

// Draws the row's tree with the renderer; one line for each probe whose pixel is off.
std::vector<std::string> misses(const rt::Renderer& renderer, const RenderRow& row);

}  // namespace pelmo::test
