// The file service's copy that preparing the game relies on: kernel copies onto fresh files.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/result.h"
#include "tests/unit/disk/disk_fixture.h"

using namespace disktest;

TEST(DiskCopy, ReplacesEarlierCopiesAndNeverLosesItsSource) {
    rt::sim::SimPlatform sim;
    auto& files = sim.files();
    const fs::path dir = files.tempDir();
    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = char(i * 131 % 251);
    const fs::path src = dir / "src.bin";
    ASSERT_TRUE(support::succeeded(files.writeBytes(src, content)));
    ::chmod(src.c_str(), 0640);

    struct Case {
        const char* what;
        std::string before;  // the target's earlier content; "-" for none
    };
    const Case cases[] = {{"new file", "-"},
                          {"over a longer file", std::string(400000, 'x')},
                          {"over a shorter file", "x"},
                          {"over an empty file", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path to = dir / "deep" / "copy.bin";
        fs::remove(to);
        if (c.before != "-") {
            ASSERT_TRUE(support::succeeded(files.writeBytes(to, c.before)));
        }
        ASSERT_TRUE(support::succeeded(files.copy(src, to)));
        EXPECT_EQ(*files.readBytes(to), content);
        struct stat st {};
        ASSERT_EQ(::stat(to.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);  // a copy is private to the user, whatever the source
    }

    ASSERT_TRUE(support::succeeded(files.writeBytes(dir / "empty", "")));
    ASSERT_TRUE(support::succeeded(files.copy(dir / "empty", dir / "empty2")));
    EXPECT_EQ(*files.readBytes(dir / "empty2"), "");

    // A target that is the source under another name is refused before anything is truncated.
    ASSERT_EQ(::link(src.c_str(), (dir / "hard").c_str()), 0);
    fs::create_symlink(src, dir / "soft");
    for (const char* alias : {"hard", "soft"}) {
        SCOPED_TRACE(alias);
        auto copied = files.copy(src, dir / alias);
        EXPECT_FALSE(copied.ok());
        EXPECT_NE(copied.error().find("same file"), std::string::npos) << copied.error();
        EXPECT_EQ(*files.readBytes(src), content);
    }
}
