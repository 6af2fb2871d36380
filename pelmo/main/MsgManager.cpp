/*
 * Shows a message box either as a notice with one button or as a question with two. The static
 * makers build and show the box, then store the callbacks and hide the buttons that form does not
 * use. A sure or cancel press runs its own callback and then hide(), which detaches the listeners,
 * runs closeFun and lets BaseWindow finish.
 */
#include "pelmo/main/MsgManager.h"

#include <algorithm>

#include "pelmo/UIComponent.h"
#include "pelmo/artwork/Artwork.h"
#include "pelmo/artwork/MsgBoxArt.h"
#include "runtime/display/mouse_event.h"
#include "runtime/display/text_field.h"

namespace pelmo {

namespace {

// Runs a one-shot callback: the slot is cleared before the call.
void runOnce(MsgManager::Callback& slot) {
    if (!slot) return;
    // Moved to a local so that a callback which closes the box again finds the slot empty and
    // cannot run twice.
    MsgManager::Callback fn = std::move(slot);
    slot = nullptr;
    fn();
}

}  // namespace

MsgManager::MsgManager(const rt::String& name, bool overShow, int type) : BaseWindow(name, overShow) {
    Artwork::registerAll();
    ui = getPanelByClass(Artwork::MSG_BOX);
    if (ui) {
        addChild(ui);
        fitVisibleSurface();
    }
    if (type == 1) {
        addListenerBackBtn(okBtn());
    } else {
        sure_ = rt::listener([this](rt::Event&) { sure(); });
        cancel_ = rt::listener([this](rt::Event&) { cancel(); });
        if (auto* b = sureBtn()) b->addEventListener(rt::MouseEvent::CLICK, sure_);
        if (auto* b = cancelBtn()) b->addEventListener(rt::MouseEvent::CLICK, cancel_);
    }
}

// The card is made for a portrait surface; on a landscape screen (640x360 visible) it is made smaller, so
// that the whole box, its buttons with it, stays on the screen.
void MsgManager::fitVisibleSurface() {
    constexpr double margin = 8;
    const double w = width(), h = height();
    // Written as a negation so that a NaN size returns here too, as does an empty box, before the
    // divisions.
    if (!(w > 0 && h > 0)) return;
    const double room =
        std::min((UIComponent::uiConWidth - 2 * margin) / w, (UIComponent::uiConHeight - 2 * margin) / h);
    // The tighter direction decides, and a box that fits is never enlarged. A 400x500 box on
    // 640x360 has min(624 / 400, 344 / 500) = 0.688, used for both axes to keep its proportions.
    if (room < 1) {
        setScaleX(room);
        setScaleY(room);
    }
}

rt::TextField* MsgManager::text() const {
    auto* part = uiPart(u"text");
    return part ? part->as<rt::TextField>() : nullptr;
}

std::shared_ptr<MsgManager> MsgManager::make(int type, const rt::Value& msg) {
    auto box = std::make_shared<MsgManager>(rt::String{}, true, type);
    // The cast reaches BaseWindow's show, which the static show() of this class hides by name.
    static_cast<BaseWindow&>(*box).show(msg);
    return box;
}

std::shared_ptr<MsgManager> MsgManager::show(const rt::Value& msg, const rt::Value&, Callback finishFun) {
    auto box = make(1, msg);
    box->closeFun = std::move(finishFun);
    if (auto* b = box->sureBtn()) b->setVisible(false);
    if (auto* b = box->cancelBtn()) b->setVisible(false);
    return box;
}

std::shared_ptr<MsgManager> MsgManager::confirm(const rt::Value& msg, const rt::Value&, Callback finishFun,
                                                Callback closeFun) {
    auto box = make(2, msg);
    box->okFun = std::move(finishFun);
    // The closeFun parameter becomes cancelFun; the box's own closeFun stays empty, so a direct
    // hide() runs neither callback.
    box->cancelFun = std::move(closeFun);
    if (auto* b = box->okBtn()) b->setVisible(false);
    return box;
}

void MsgManager::showUI() {
    if (auto* t = text()) t->setText(showAragrments.toString());
    if (auto* art = dynamic_cast<MsgBoxArt*>(ui.get())) art->fitText();
}

void MsgManager::sure() {
    // Holds the box alive until the method ends, since the callback or hide() may release the last
    // other owner.
    auto keep = ptr<MsgManager>();
    runOnce(okFun);
    hide();
}

void MsgManager::cancel() {
    auto keep = ptr<MsgManager>();
    runOnce(cancelFun);
    hide();
}

void MsgManager::hide() {
    auto keep = ptr<MsgManager>();
    removeListenerBackBtn(okBtn());
    if (auto* b = sureBtn()) b->removeEventListener(rt::MouseEvent::CLICK, sure_);
    if (auto* b = cancelBtn()) b->removeEventListener(rt::MouseEvent::CLICK, cancel_);
    // Runs after the click listeners are removed and before the base class hides the window.
    runOnce(closeFun);
    BaseWindow::hide();
}

}  // namespace pelmo
