// The desktop's own dialogs: a modal confirmation window and a short tip inside the main window.
//
//   NativeDialogs& d = desktopPlatform.nativeDialogs();
//   d.confirm(u"Brimsy", u"确定退出吗？", [](bool yes) { ... });  // answered once, later, on the loop
//   d.tip(u"已保存");                                              // fades after kTipMs
//   d.open();          // [{title, message, yes, no}] of the confirmations now open, topmost last
//   d.answer(true);    // clicks yes (false: no) on the topmost one; false when none is open
//
// Closing a confirmation any other way (Escape, the window manager) answers no. The callback never runs
// inside confirm() or answer() themselves: it is posted to the loop, so it may open another dialog or quit.
// A question asked again while it is open (same title and message) opens no second dialog: the open one
// comes to the front and its answer goes to every asker, in the order they asked.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::desktop {

class NativeDialogs {
public:
    using Answered = std::function<void(bool accepted)>;
    static constexpr int kTipMs = 2000;  // how long a tip stays, as a phone's short tip

    // `parent()` gives the main window (dialogs sit above it, tips inside its overlay; null: none yet).
    NativeDialogs(Clock& clock, std::function<GtkWindow*()> parent, std::function<GtkOverlay*()> overlay);
    // Open dialogs close without an answer.
    ~NativeDialogs();
    NativeDialogs(const NativeDialogs&) = delete;
    NativeDialogs& operator=(const NativeDialogs&) = delete;

    void confirm(const String& title, const String& message, Answered answered, const String& yes = u"确定",
                 const String& no = u"取消");
    std::vector<NativeDialog> open() const;
    bool answer(bool accept);

    void tip(const String& message, int ms = kTipMs);
    // Every tip shown so far, oldest first (what a person saw; tests read it).
    const std::vector<String>& tips() const { return tips_; }

private:
    struct Open;
    static void onButton(GtkButton* button, gpointer data);
    static gboolean onClose(GtkWindow* window, gpointer data);
    void finish(Open* dialog, bool accepted);

    Clock& clock_;
    std::function<GtkWindow*()> parent_;
    std::function<GtkOverlay*()> overlay_;
    std::vector<std::unique_ptr<Open>> open_;  // topmost last
    std::vector<String> tips_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace rt::desktop
