// The page learns the outcome from window.contractResult (0: every rule held), set once all have run.
#include <emscripten/emscripten.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    EM_ASM({ window.contractResult = $0; }, code);
    return code;
}
