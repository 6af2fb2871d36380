// The file service's copy that preparing the game relies on: kernel copies onto fresh files.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/unit/disk/disk_fixture.h"

using namespace disktest;

TEST(DiskCopy, ReplacesEarlierCopiesAndNeverLosesItsSource) {
    rt::sim::SimPlatform sim;
    auto& files = sim.files();
    const fs::path dir = files.tempDir();
    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = char(i * 131 % 251);
    const fs::path src = dir / "src.bin";
    ASSERT_EQ(files.writeBytes(src, content), "");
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
            ASSERT_EQ(files.writeBytes(to, c.before), "");
        }
        ASSERT_EQ(files.copy(src, to), "");
        EXPECT_EQ(*files.readBytes(to).value, content);
        struct stat st {};
        ASSERT_EQ(::stat(to.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);  // a copy is private to the user, whatever the source
    }

    ASSERT_EQ(files.writeBytes(dir / "empty", ""), "");
    ASSERT_EQ(files.copy(dir / "empty", dir / "empty2"), "");
    EXPECT_EQ(*files.readBytes(dir / "empty2").value, "");

    // A target that is the source under another name is refused before anything is truncated.
    ASSERT_EQ(::link(src.c_str(), (dir / "hard").c_str()), 0);
    fs::create_symlink(src, dir / "soft");
    for (const char* alias : {"hard", "soft"}) {
        SCOPED_TRACE(alias);
        std::string err = files.copy(src, dir / alias);
        EXPECT_NE(err.find("same file"), std::string::npos) << err;
        EXPECT_EQ(*files.readBytes(src).value, content);
    }
}
