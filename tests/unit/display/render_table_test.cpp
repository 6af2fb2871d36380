// The renderers' pixel table on the Cairo renderer, a test for each row (the canvas runs the same table in
// tests/web).
#include "tests/render_table/render_table.h"

#include "platform/render/renderer.h"
#include "tests/unit/display/display_fixture.h"

namespace pelmo::test {
void PrintTo(const RenderRow& row, std::ostream* os) { *os << row.name; }
}  // namespace pelmo::test

namespace rt::test {
namespace {

class CairoPixelTable : public DisplayTest, public ::testing::WithParamInterface<pelmo::test::RenderRow> {};

TEST_P(CairoPixelTable, DrawsTheRowsPixels) {
    const auto misses = pelmo::test::misses(render::CairoRenderer{}, GetParam());
    EXPECT_TRUE(misses.empty()) << ::testing::PrintToString(misses);
}

INSTANTIATE_TEST_SUITE_P(Rows, CairoPixelTable, ::testing::ValuesIn(pelmo::test::renderTable()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rt::test
