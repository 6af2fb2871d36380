// The desktop's confirmation dialogs and tips, seen and answered through the automation channel.
#include <optional>

#include "desktop_live/live_fixture.h"

using namespace rt;

namespace {

class Dialogs : public live::LiveDesktop {
protected:
    std::vector<std::optional<bool>> answers;
    void ask(const String& title, const String& message) {
        std::size_t slot = answers.size();
        answers.emplace_back();
        platform->nativeDialogs().confirm(title, message, [this, slot](bool yes) { answers[slot] = yes; });
    }
};

TEST_F(Dialogs, AnAnswerThroughTheChannelReachesTheCallbackOnceAndClosesTheDialog) {
    struct Case {
        const char* request;
        bool expected;
    };
    for (const Case& c : {Case{R"({"cmd":"answer","accept":true})", true},
                          Case{R"({"cmd":"answer","accept":false})", false}}) {
        SCOPED_TRACE(c.request);
        answers.clear();
        ask(u"Brimsy", u"确定退出吗？");
        spin();
        EXPECT_EQ(
            request(R"({"cmd":"dialogs"})"),
            R"({"ok":true,"result":[{"title":"Brimsy","message":"确定退出吗？","buttons":["取消","确定"]}]})");
        EXPECT_FALSE(answers[0].has_value()) << "nothing is answered before a click";
        EXPECT_EQ(request(c.request), R"({"ok":true,"result":true})");
        ASSERT_TRUE(spinUntil([&] { return answers[0].has_value(); }));
        EXPECT_EQ(*answers[0], c.expected);
        EXPECT_EQ(request(R"({"cmd":"dialogs"})"), R"({"ok":true,"result":[]})");
        EXPECT_EQ(request(R"({"cmd":"answer","accept":true})"),
                  R"({"ok":false,"error":"no dialog is open"})");
    }
}

TEST_F(Dialogs, TheTopmostIsAnsweredFirst) {
    ask(u"A", u"first");
    ask(u"B", u"second");
    EXPECT_EQ(
        request(R"({"cmd":"dialogs"})"),
        R"({"ok":true,"result":[{"title":"A","message":"first","buttons":["取消","确定"]},{"title":"B","message":"second","buttons":["取消","确定"]}]})");
    request(R"({"cmd":"answer","accept":true})");
    ASSERT_TRUE(spinUntil([&] { return answers[1].has_value(); }));
    EXPECT_TRUE(*answers[1]);
    EXPECT_FALSE(answers[0].has_value());
    request(R"({"cmd":"answer","accept":false})");
    ASSERT_TRUE(spinUntil([&] { return answers[0].has_value(); }));
    EXPECT_FALSE(*answers[0]);
}

TEST_F(Dialogs, TheSameQuestionAskedWhileOpenIsOneDialogThatAnswersEveryAsker) {
    ask(u"Brimsy", u"确定退出吗？");
    ask(u"Brimsy", u"确定退出吗？");
    ask(u"Brimsy", u"another question");
    EXPECT_EQ(request(R"({"cmd":"dialogs"})"),
              R"({"ok":true,"result":[{"title":"Brimsy","message":"确定退出吗？","buttons":["取消","确定"]},)"
              R"({"title":"Brimsy","message":"another question","buttons":["取消","确定"]}]})");
    request(R"({"cmd":"answer","accept":false})");  // the topmost: the other question
    ASSERT_TRUE(spinUntil([&] { return answers[2].has_value(); }));
    request(R"({"cmd":"answer","accept":true})");
    ASSERT_TRUE(spinUntil([&] { return answers[0].has_value() && answers[1].has_value(); }));
    EXPECT_TRUE(*answers[0]);
    EXPECT_TRUE(*answers[1]);
    EXPECT_FALSE(*answers[2]);
    EXPECT_EQ(request(R"({"cmd":"dialogs"})"), R"({"ok":true,"result":[]})");
}

TEST_F(Dialogs, ClosingTheWindowAnswersNo) {
    ask(u"T", u"M");
    auto* windows = gtk_window_get_toplevels();
    GtkWindow* dialog = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
        auto* w = GTK_WINDOW(g_list_model_get_item(windows, i));
        if (std::string(gtk_window_get_title(w) ? gtk_window_get_title(w) : "") == "T") dialog = w;
        g_object_unref(w);
    }
    ASSERT_NE(dialog, nullptr) << "a real GTK window";
    EXPECT_EQ(gtk_window_get_transient_for(dialog), platform->window().gtkWindow());
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    gtk_window_close(dialog);
    ASSERT_TRUE(spinUntil([&] { return answers[0].has_value(); }));
    EXPECT_FALSE(*answers[0]);
    EXPECT_TRUE(platform->dialogs().empty());
}

TEST_F(Dialogs, TextIsShownAsWrittenNotAsMarkup) {
    ask(u"<b>&", u"<i>x</i>");
    EXPECT_EQ(request(R"({"cmd":"dialogs"})"),
              R"({"ok":true,"result":[{"title":"<b>&","message":"<i>x</i>","buttons":["取消","确定"]}]})");
}

TEST_F(Dialogs, ATipSitsInTheWindowForAWhileThenGoes) {
    GtkOverlay* overlay = platform->window().overlay();
    auto count = [&] {
        int n = 0;
        for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(overlay)); c;
             c = gtk_widget_get_next_sibling(c))
            n += gtk_widget_has_css_class(c, "pelmo-tip");
        return n;
    };
    platform->nativeDialogs().tip(u"已保存", 50);
    EXPECT_EQ(count(), 1);
    ASSERT_EQ(platform->nativeDialogs().tips().size(), 1u);
    EXPECT_EQ(platform->nativeDialogs().tips()[0], u"已保存");
    EXPECT_TRUE(spinUntil([&] { return count() == 0; }));
}

}  // namespace
