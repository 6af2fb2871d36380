// Link rewriting and script injection, for text given to the service and for files it prepares.
#include "tests/unit/disk/disk_fixture.h"

using namespace disktest;
using pelmo::CorlithDisk;

namespace {

struct RewriteCase {
    const char* in;
    const char* out;             // with {root}, {src}, {www}, {docs}, {S}
    const char* page = nullptr;  // in an .html or .htm page, where it differs
};

}  // namespace

struct Rewrite : Disk {
    std::vector<std::pair<std::string, std::string>> vars() {
        return {{"{root}", rt::toUtf8(CorlithDisk::getRootPath())},
                {"{src}", rt::toUtf8(CorlithDisk::getSourceRootPath())},
                {"{www}", url8(install() / "www")},
                {"{docs}", url8(documents())},
                {"{S}", script()}};
    }
    // Each case goes through parseAppFile and, as a script file of the game, through preparing.
    void check(const std::vector<RewriteCase>& cases, bool debugMode) {
        for (std::size_t i = 0; i < cases.size(); ++i) put("case" + std::to_string(i) + ".js", cases[i].in);
        start(debugMode);
        const fs::path work = debugMode ? install() / "wwwSource" : storage() / "www";
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].in);
            std::string want = expand(cases[i].out, vars());
            EXPECT_EQ(rt::toUtf8(CorlithDisk::parseAppFile(rt::fromUtf8(cases[i].in))), want);
            EXPECT_EQ(read(work / ("case" + std::to_string(i) + ".js")), want);
        }
    }
};

TEST_F(Rewrite, LinksOnTheDesktop) {
    desktop();  // root, sources and documents addresses all differ here
    check(
        {
            {"appfile:/js/main.js", "{root}/js/main.js"},
            {"appfile:/img/bg.png", "{src}/img/bg.png"},
            {"docfile:/x.txt", "{docs}/x.txt"},
            // The longest name ending in a parsed extension; the rest of the link stays.
            {"appfile:/a.js.png", "{root}/a.js.png"},
            {"appfile:/a.json", "{root}/a.json"},
            {"appfile:/a.cssx.js", "{root}/a.cssx.js"},
            {"appfile:/x.htm appfile:/x.html5", "{root}/x.htm {root}/x.html5"},
            {"appfile:/a.JS appfile:/b.Css", "{root}/a.JS {root}/b.Css"},  // extension letters folded
            {"appfile:/a%20b-c_d.css?v=1", "{root}/a%20b-c_d.css?v=1"},
            {"appfile:/.js appfile:/..js", "{src}/.js {root}/..js"},  // a name needs one character
            {"appfile:/a b.js", "{src}/a b.js"},                      // a space ends the name
            {"中文appfile:/页.js", "中文{src}/页.js"},
            // Plain text replacement: "docfile:" inside "jsdocfile:" too, but not "jsfile:".
            {"jsdocfile:/a.txt jsfile:/a.txt", "js{docs}/a.txt jsfile:/a.txt"},
            {"APPFILE:/a.js Appfile:/b.js DOCFILE:/c", "APPFILE:/a.js Appfile:/b.js DOCFILE:/c"},
            {"appfile:x.js", "{src}x.js"},
            {"appfile:/appfile:/a.js", "{src}/{root}/a.js"},
            {"appappfile:/x.js", "app{root}/x.js"},  // what is put in is not read again
            {"url(appfile:/i.png) src='appfile:/m.js' docfile:", "url({src}/i.png) src='{root}/m.js' {docs}"},
            {"appfile:/", "{src}/"},
        },
        false);
}

TEST_F(Rewrite, LinksOnTheDesktopInDebugModeLeadToTheInstallFolder) {
    desktop();
    check(
        {
            {"appfile:/js/main.js", "{root}/js/main.js"},
            {"appfile:/img/bg.png", "{www}/img/bg.png"},
            {"docfile:/x.txt jsdocfile:/y", "{docs}/x.txt js{docs}/y"},
        },
        true);
    EXPECT_EQ(CorlithDisk::getRootPath(), url(install() / "wwwSource"));
}

TEST_F(Rewrite, ScriptFollowsEveryLowerCaseHeadTagAndTopsAPageWithout) {
    // A page without the literal "<head>" would never get the bridge, and never become ready: it gets the
    // script at its top, after a leading doctype (one before it would change how the page is laid out).
    const RewriteCase cases[] = {
        {"<head>", "<head>{S}"},
        {"a<head>b<head>c", "a<head>{S}b<head>{S}c"},
        {"<head><head>", "<head>{S}<head>{S}"},
        {"<<head>>", "<<head>{S}>"},
        {"<HEAD> <Head> <head > <head", "<HEAD> <Head> <head > <head", "{S}<HEAD> <Head> <head > <head"},
        {"<head>appfile:/a.js", "<head>{S}{root}/a.js"},
        {"<html><body>appfile:/a.js", "<html><body>{root}/a.js", "{S}<html><body>{root}/a.js"},
        {"<!DOCTYPE html><html lang=\"en\"><head lang=\"en\">",
         "<!DOCTYPE html><html lang=\"en\"><head lang=\"en\">",
         "<!DOCTYPE html>{S}<html lang=\"en\"><head lang=\"en\">"},
        {"\n  <!doctype html>\n<p>", "\n  <!doctype html>\n<p>", "\n  <!doctype html>{S}\n<p>"},
        {"<!doctype", "<!doctype", "{S}<!doctype"},  // no end to the doctype: the very top
        {"", "", "{S}"},
    };
    const char* kinds[] = {"html", "htm", "css", "js"};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        for (const char* kind : kinds) put("c" + std::to_string(i) + "." + kind, cases[i].in);
    start();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        for (const char* kind : kinds) {
            SCOPED_TRACE(std::string(cases[i].in) + " in " + kind);
            const std::string name = "c" + std::to_string(i) + "." + kind;
            const bool page = kind[0] == 'h';
            const char* want = page && cases[i].page ? cases[i].page : cases[i].out;
            EXPECT_EQ(read(working() / name), expand(want, vars()));
            // The maker learns why the page has the script where it is.
            EXPECT_EQ(sim.logContains("CorlithDisk: " + name +
                                      " has no <head>: the bridge script is put at the top"),
                      page && cases[i].page != nullptr);
        }
    // Text handed to the service: links only from parseAppFile, the script as each operation says.
    EXPECT_EQ(CorlithDisk::parseAppFile(u"<head>"), u"<head>");
    EXPECT_EQ(read(CorlithDisk::createFile(u"appfile:/p.html", u"<head>", true)), "<head>" + script());
    EXPECT_EQ(read(CorlithDisk::createFile(u"appfile:/p.txt", u"<head>", false)), "<head>");
    EXPECT_EQ(read(CorlithDisk::createTempFile(u"<head>appfile:/a.js", false)),
              "<head>" + script() + url8(working()) + "/a.js");
    // Pages the service writes or loads from text get it at their top too; other texts do not.
    EXPECT_EQ(read(CorlithDisk::createFile(u"appfile:/q.html", u"<!DOCTYPE html><p>", true)),
              "<!DOCTYPE html>" + script() + "<p>");
    EXPECT_EQ(read(CorlithDisk::createFile(u"appfile:/q.txt", u"<p>", false)), "<p>");
    EXPECT_EQ(read(CorlithDisk::createTempFile(u"<p>")), script() + "<p>");
    EXPECT_EQ(read(CorlithDisk::createTempFile(u"<p>", true, u"txt")), "<p>");
    EXPECT_EQ(rt::toUtf8(CorlithDisk::injectBridge(u"<p>")), script() + "<p>");
}

TEST_F(Rewrite, ExtensionsToProcessReplaceTheDefaultOnes) {
    desktop();
    CorlithDisk::setExtensionsToProcess({u"txt", u"TPL"});
    put("a.txt", "<head>appfile:/n.TXT appfile:/m.js appfile:/p.tpl");
    put("b.TPL", "<head>");
    put("b.tpl", "<head>");
    put("main.js", "<head>");
    pelmo::CorlithDisk::addEventListener(pelmo::CorlithDiskEvent::END_DISK_PARSING, onNotice);
    CorlithDisk::initialize(&sim.stage());  // not start(): that forgets the extensions

    const fs::path work = storage() / "www";
    EXPECT_EQ(CorlithDisk::getCachedExtensions(), (std::vector<rt::String>{u"txt", u"TPL"}));
    EXPECT_EQ(read(work / "a.txt"), expand("<head>{S}{root}/n.TXT {src}/m.js {root}/p.tpl", vars()));
    EXPECT_EQ(read(work / "b.TPL"), "<head>" + script());
    EXPECT_EQ(read(work / "b.tpl"), "<head>");
    EXPECT_EQ(read(work / "main.js"), "<head>");
}
