// What a package shows of its own instead of the shell's: optional keys of application.json. `loading`
// names a picture beside application.json for the loading screen; `texts` replaces any of the texts
// below. Every text defaults to the one the shell has always shown; the exit dialog's title and the
// notifications' title default to the package's name.
//
//   {"id": "org.example.tap", "name": "Tap", "version": "1.0.0", "loading": "loading.png",
//    "texts": {"loading": "Loading…", "exitQuestion": "Leave the game?", "exitYes": "Leave"}}
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/value/result.h"
#include "runtime/value/value.h"

namespace pelmo {

struct Branding {
    // Relative to the package folder; empty: the shell's own loading picture.
    std::filesystem::path loading;

    rt::String loadingText = u"正在初始化游戏，请稍候...";
    rt::String exitTitle;  // empty: the package's name
    rt::String exitQuestion = u"确定退出吗？";
    rt::String exitYes = u"确定";
    rt::String exitNo = u"取消";
    rt::String offline = u"当前网络不可用，建议连接网络进行游戏";
    rt::String upgradeCheckFailed = u"服务器请求数据失败！请重新进入游戏！";
    rt::String upgradeForced = u"游戏已升级，请下载最新版本";
    rt::String upgradeSuggested = u"游戏已升级，建议下载最新版本";
    rt::String notificationTitle;  // empty: the package's name

    // Whether the package gave the exit dialog buttons of its own (a device's dialog has its defaults).
    bool ownExitButtons() const;

    // The branding of a parsed application.json (`file` names it in a reason): `texts` must be a record of
    // non-empty texts, `loading` a relative path inside the package. A key of `texts` the shell does not
    // know is no error (a newer package on an older shell) and is named in `notes`.
    static rt::Result<Branding> read(const rt::Value& descriptor, const std::string& file);
    std::vector<std::string> notes;
    // Whether the loading picture is in the package folder `appDir` as a file of its own (no link: the
    // Debian package leaves links out), for a start or a build to refuse a package without it.
    rt::Result<> checkLoading(const std::filesystem::path& appDir, const std::string& file) const;

    // The branding of this run (the defaults until install()).
    static const Branding& current();
    static void install(Branding b);
    static void reset();

private:
    static Branding current_;
};

}  // namespace pelmo
