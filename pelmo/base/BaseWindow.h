// The base of Pelmo's windows. One static registry (showViewList) queues the windows asked to show: a
// window shows at once when the registry is empty, when it is the head shown again with equal data, or
// when it over-shows (excludeOtherPanel); otherwise it waits for its turn. Windows are placed on the root
// container through LayoutUtil in one of four placements (`vertical`), usually over the modal cover; on
// hiding, the next waiting window is shown, the opener comes back and the window's animations stop.
//
// The root container (GameManager::container) announces windows joining and leaving the screen.
#pragma once

#include <memory>
#include <vector>

#include "pelmo/base/BaseContainer.h"
#include "pelmo/base/IWindow.h"
#include "pelmo/system/util/ObjectUtil.h"

namespace pelmo {

class BaseWindow : public BaseContainer, public IWindow {
public:
    static constexpr const char16_t* EVENT_PANE_SHOW = u"event.panel.show.window";
    static constexpr const char16_t* EVENT_PANE_HIDE = u"event.panel.hide.window";
    static constexpr const char16_t* EVENT_PANE_HIDE_ALL = u"event.panel.hide.window.all";

    struct Entry {
        std::shared_ptr<BaseWindow> view;
        rt::Value data;
    };
    // The registry; its first entry is the head. Entries hold their windows alive while they wait.
    static std::vector<Entry> showViewList;

    // Without a name the window is called "instance" + the milliseconds since the application started.
    explicit BaseWindow(const rt::String& name = {}, bool overShow = false);
    ~BaseWindow() override;
    const char* className() const override { return "BaseWindow"; }

    rt::DisplayObjectPtr ui;
    std::shared_ptr<BaseWindow> openFromPanel;
    rt::Value openFromPanelVar;
    int vertical = 2;  // 1 top-left, 2 centred, 3 bottom-left, 4 bottom centre; others place nothing

    void show(const rt::Value& data = {}) override;
    void hide() override;
    // Off the registry and the screen, without showing the next waiting window.
    void hidePane();
    bool isShow() const { return parent() && stage(); }

    static bool isShowSome() { return !showViewList.empty(); }
    // Hides every registered window except those in withOut, from the last entry to the first.
    static void hideAll(const std::vector<const BaseWindow*>& withOut = {});
    static void showAllPane();

    virtual void initUI();

protected:
    virtual void showUI() {}
    bool initialize2(const rt::String& className = {});
    void finalize();
    const rt::DisplayObjectPtr& myUI() const { return ui; }
    ObjectUtil::ClassFactory getPanelClass(const rt::String& className) const;
    rt::DisplayObjectPtr getPanelByClass(const rt::String& className) const;
    void addListenerBackBtn(rt::DisplayObject* btn);
    void removeListenerBackBtn(rt::DisplayObject* btn);
    rt::DisplayObject* uiPart(rt::StringView name) const;

    bool isInitialize = false;
    bool excludeOtherPanel;
    rt::Value showAragrments;
    bool isModal = true;
    std::vector<rt::DisplayObjectPtr> stopPlayMCList;

private:
    void displayNow(const rt::Value& data);
    // Removes this window's entry (window and data equal to showAragrments); false when there is none.
    bool removeEntry();
    void onAdded(rt::Event& e);
    void onRemoved(rt::Event& e);
    std::shared_ptr<BaseWindow> self();

    rt::Listener onAdded_, onRemoved_, back_;
};

}  // namespace pelmo
