// The pixel table on the browser's canvas renderer. The page that loads render_table.js finds the misses
// of every row in window.pelmoRenderTable: [{"row": name, "misses": [text, ...]}, ...].
#include <emscripten/emscripten.h>

#include "platform/web/canvas_renderer.h"
#include "runtime/platform/null_platform.h"
#include "runtime/value/json.h"
#include "tests/render_table/render_table.h"

int main() {
    rt::NullPlatform platform;  // the tree needs a platform installed; the canvas needs none of it
    rt::web::CanvasRenderer canvas;
    rt::List rows;
    for (const auto& row : pelmo::test::renderTable()) {
        rt::List misses;
        for (const auto& m : pelmo::test::misses(canvas, row)) misses.push_back(rt::Value(rt::fromUtf8(m)));
        rows.push_back(
            rt::Value::record({{u"row", rt::Value(rt::fromUtf8(row.name))},
                               {u"misses", rt::Value(std::make_shared<rt::List>(std::move(misses)))}}));
    }
    const std::string json = rt::stringifyUtf8(rt::Value(std::make_shared<rt::List>(std::move(rows))));
    EM_ASM({ window.pelmoRenderTable = JSON.parse(UTF8ToString($0)); }, json.c_str());
    return 0;
}
