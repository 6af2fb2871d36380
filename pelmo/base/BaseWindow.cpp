/*
 * Runs a shared queue of windows. show() registers the window with its data and either places it
 * at once or leaves it waiting; displayNow() records the data and hands the window to LayoutUtil;
 * hide() removes the matching entry, takes the window off the screen and shows the new head if it
 * is not there yet. Stage listeners turn joining and leaving into notices on the root container.
 * Artwork is made by initialize2() from a class factory, and its closeBtn is wired to hide().
 */
#include "pelmo/base/BaseWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "pelmo/UIComponent.h"
#include "pelmo/lib/util/Holders.h"
#include "pelmo/managers/GameManager.h"
#include "pelmo/utils/LayoutUtil.h"
#include "runtime/display/mouse_event.h"
#include "runtime/display/simple_button.h"
#include "runtime/display/stage.h"
#include "runtime/platform/platform.h"

namespace pelmo {

std::vector<BaseWindow::Entry> BaseWindow::showViewList;
// Put back as they were at load before each test (tests/support).
PELMO_KEEP(BaseWindow::showViewList);

namespace {

void announce(const char16_t* type) {
    // Without a root container the notice is dropped.
    if (!GameManager::container) return;
    rt::Event e(type);
    GameManager::container->dispatchEvent(e);
}

rt::String defaultName() {
    // A window made 1500 ms after the start becomes "instance1500"; two made in the same
    // millisecond share a name.
    auto ms = std::to_string(rt::platform().clock().getTimer());
    return u"instance" + rt::String(ms.begin(), ms.end());
}

}  // namespace

BaseWindow::BaseWindow(const rt::String& name, bool overShow) : excludeOtherPanel(overShow) {
    try {
        setName(name.empty() ? defaultName() : name);
    } catch (...) {
        // A window keeps working without its name.
    }
    // The handles are kept as members because taking a listener off needs the same handle that was
    // added.
    onAdded_ = rt::listener([this](rt::Event& e) { onAdded(e); });
    onRemoved_ = rt::listener([this](rt::Event& e) { onRemoved(e); });
    back_ = rt::listener([this](rt::Event&) { hide(); });
    addEventListener(rt::Event::ADDED_TO_STAGE, onAdded_);
}

BaseWindow::~BaseWindow() = default;

std::shared_ptr<BaseWindow> BaseWindow::self() { return ptr<BaseWindow>(); }

namespace {

// Registry data match by loose equality, and NaN matches NaN: loose equality alone never finds the entry of
// a window shown with NaN, which could then never be hidden.
bool sameData(const rt::Value& a, const rt::Value& b) {
    if (a.isNumber() && b.isNumber() && std::isnan(a.asNumber()) && std::isnan(b.asNumber())) return true;
    return rt::looseEquals(a, b);
}

}  // namespace

// ---- showing -------------------------------------------------------------------------------------------

void BaseWindow::show(const rt::Value& data) {
    auto keep = self();
    if (showViewList.empty()) {
        showViewList.push_back({keep, data});
        displayNow(data);
    } else if (showViewList.front().view == keep && sameData(showViewList.front().data, data)) {
        // The head already has its entry; a second equal one would outlive a single hide() and
        // bring the window back.
        displayNow(data);
    } else if (excludeOtherPanel) {
        // The entry goes to the back although the window shows now, so the head keeps its place
        // and is still on screen when this one closes.
        showViewList.push_back({keep, data});
        displayNow(data);
    } else {
        showViewList.push_back({keep, data});
    }
}

void BaseWindow::displayNow(const rt::Value& data) {
    // removeEntry() matches on this value, so it must be the data the entry was registered with.
    showAragrments = data;
    auto keep = self();
    // The close callback holds the window weakly: it does not keep it alive, and does nothing once
    // it is gone.
    std::weak_ptr<BaseWindow> weak = keep;
    auto closeFun = [weak] {
        if (auto w = weak.lock()) w->hide();
    };
    const double W = UIComponent::uiConWidth, H = UIComponent::uiConHeight;
    // Drops the fraction towards zero: a 541 wide window on 640 gives 49.5, placed at 49.
    auto whole = [](double v) { return std::int32_t(std::trunc(v)); };
    switch (vertical) {
        case 1:
            LayoutUtil::show(keep, false, 0, 0, isModal, true, closeFun);
            break;
        case 2:
            LayoutUtil::showCenter(keep, false, 0, 0, isModal, true, closeFun);
            break;
        case 3:
            LayoutUtil::show(keep, false, 0, whole(H - height()), isModal, true, closeFun);
            break;
        case 4:
            LayoutUtil::show(keep, false, whole((W - width()) / 2), whole(H - height()), isModal, true,
                             closeFun);
            break;
        default:
            break;  // registered, not placed
    }
    for (const auto& mc : stopPlayMCList) ObjectUtil::setChildrenPlay(mc.get(), true, true);
    showUI();
}

// ---- hiding --------------------------------------------------------------------------------------------

bool BaseWindow::removeEntry() {
    // Only the first match goes: the same window queued with other data keeps that entry and its
    // later turn.
    auto it = std::find_if(showViewList.begin(), showViewList.end(), [this](const Entry& e) {
        return e.view.get() == this && sameData(e.data, showAragrments);
    });
    if (it == showViewList.end()) return false;
    showViewList.erase(it);
    return true;
}

void BaseWindow::hide() {
    auto keep = self();  // the registry and the parent may hold the last references
    // A window with no matching entry skips this block, but its opener still returns and its
    // animations still stop.
    if (removeEntry()) {
        LayoutUtil::hide(keep);
        if (!showViewList.empty()) {
            // Copied, because the show below can change the registry while the entry is in use.
            Entry head = showViewList.front();
            // A head that has a parent is already displayed, for example beneath an over-showing
            // window that just closed.
            if (!head.view->parent()) head.view->show(head.data);
        } else {
            announce(EVENT_PANE_HIDE_ALL);
        }
    }
    if (openFromPanel) {
        // Both fields are emptied before the opener shows, so a further hide() cannot reopen it.
        // If a waiting window has just taken the screen, an opener that does not over-show queues
        // behind it.
        auto opener = std::move(openFromPanel);
        rt::Value var = std::move(openFromPanelVar);
        openFromPanel = nullptr;
        openFromPanelVar = rt::Value();
        opener->show(var);
    }
    for (const auto& mc : stopPlayMCList) ObjectUtil::setChildrenPlay(mc.get(), false);
}

void BaseWindow::hidePane() {
    auto keep = self();
    removeEntry();
    LayoutUtil::hide(keep);
}

void BaseWindow::hideAll(const std::vector<const BaseWindow*>& withOut) {
    // Walks backwards, so erasing the visited entry shifts only places already passed: three
    // entries are visited as 2, 1, 0.
    for (auto i = showViewList.size(); i-- > 0;) {
        if (i >= showViewList.size()) continue;  // emptied by an earlier hide of the walk
        // Holds the window itself, since hide() may erase the entry it was read from.
        auto view = showViewList[i].view;
        if (std::find(withOut.begin(), withOut.end(), view.get()) == withOut.end()) view->hide();
    }
}

void BaseWindow::showAllPane() {
    // Moves each window to the top in registry order, so the last registered ends up highest;
    // waiting windows without a parent are skipped.
    for (const auto& e : std::vector<Entry>(showViewList))
        if (auto* p = e.view->parent()) p->setChildIndex(*e.view, p->numChildren() - 1);
}

// ---- display-tree notices ----------------------------------------------------------------------------

void BaseWindow::onAdded(rt::Event& e) {
    if (e.target() != this) return;
    announce(EVENT_PANE_SHOW);
    // Listened for only while on stage; onRemoved() takes it off again, so each stay gives one
    // hide notice.
    addEventListener(rt::Event::REMOVED_FROM_STAGE, onRemoved_);
}

void BaseWindow::onRemoved(rt::Event& e) {
    if (e.target() != this) return;
    removeEventListener(rt::Event::REMOVED_FROM_STAGE, onRemoved_);
    announce(EVENT_PANE_HIDE);
    rt::Event own(EVENT_PANE_HIDE);
    dispatchEvent(own);
    // The test is by area, not parentage: a focused button whose bounds overlap this window's
    // loses focus, even if it belongs to something else.
    if (auto* s = stage())
        if (auto* focus = s->focus(); focus && focus->as<rt::SimpleButton>())
            if (focus->getBounds(s).intersects(getBounds(s))) s->setFocus(nullptr);
}

// Later additions to the stage go unannounced, and so do their removals, since onAdded() is what
// attaches the removal listener.
void BaseWindow::finalize() { removeEventListener(rt::Event::ADDED_TO_STAGE, onAdded_); }

// ---- artwork -------------------------------------------------------------------------------------------

void BaseWindow::initUI() {
    if (auto* close = uiPart(u"closeBtn")) addListenerBackBtn(close);
}

bool BaseWindow::initialize2(const rt::String& className) {
    // Repeated calls succeed without building the artwork again.
    if (isInitialize) return true;
    if (className.empty()) return false;
    auto factory = getPanelClass(className);
    if (!factory) return false;
    if (!ui) {
        ui = factory();
        // Set before initUI(), so an override that calls initialize2() again returns at once.
        isInitialize = true;
        initUI();
        // The back-button handle is one per window, so wiring it again keeps one registration.
        if (auto* close = uiPart(u"closeBtn")) addListenerBackBtn(close);
    }
    return true;
}

ObjectUtil::ClassFactory BaseWindow::getPanelClass(const rt::String& className) const {
    return ObjectUtil::getClass(className);
}

rt::DisplayObjectPtr BaseWindow::getPanelByClass(const rt::String& className) const {
    auto factory = getPanelClass(className);
    return factory ? factory() : nullptr;
}

rt::DisplayObject* BaseWindow::uiPart(rt::StringView name) const {
    // Gives null when there is no artwork, it is not a container, or it has no such child. The
    // pointer is not owned, so use it only while the artwork keeps the part.
    auto* c = ui ? ui->as<rt::DisplayObjectContainer>() : nullptr;
    auto part = c ? c->getChildByName(name) : nullptr;
    return part.get();
}

void BaseWindow::addListenerBackBtn(rt::DisplayObject* btn) {
    if (btn) btn->addEventListener(rt::MouseEvent::CLICK, back_);
}

void BaseWindow::removeListenerBackBtn(rt::DisplayObject* btn) {
    if (!btn) return;
    btn->removeEventListener(rt::MouseEvent::CLICK, back_);
    btn->removeEventListener(rt::TouchEvent::TOUCH_TAP, back_);
}

}  // namespace pelmo
