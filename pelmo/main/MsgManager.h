// The application's modal message box: an alert with one OK button (show) or a confirmation with a sure
// and a cancel button (confirm). Each box is a window of the window base: modal, centred, shown at once
// over other windows. Its callbacks are cleared before their single call, and a button's callback runs
// while the box is still on screen, so a box it opens lands above the closing one.
//
// The static show and confirm make new boxes. An existing box is shown again through the window base
// (static_cast<BaseWindow&>(box).show(data)): on a MsgManager, `show` names the static one.
#pragma once

#include <functional>
#include <memory>

#include "pelmo/base/BaseWindow.h"
#include "runtime/display/text_field.h"
#include "runtime/value/value.h"

namespace pelmo {

class MsgManager : public BaseWindow {
public:
    using Callback = std::function<void()>;

    // type 1: an alert; any other value: a confirmation.
    explicit MsgManager(const rt::String& name = {}, bool overShow = true, int type = 1);
    const char* className() const override { return "MsgManager"; }

    // An alert with msg (any value, shown as its text form); finishFun runs once when it closes. prop is
    // accepted and not used.
    static std::shared_ptr<MsgManager> show(const rt::Value& msg, const rt::Value& prop = nullptr,
                                            Callback finishFun = nullptr);
    // A confirmation: finishFun runs once if sure is pressed, closeFun once if cancel is pressed.
    static std::shared_ptr<MsgManager> confirm(const rt::Value& msg, const rt::Value& prop = nullptr,
                                               Callback finishFun = nullptr, Callback closeFun = nullptr);

    void hide() override;

    Callback closeFun;   // alert: runs once when the box closes
    Callback okFun;      // confirmation: runs once when sure is pressed
    Callback cancelFun;  // confirmation: runs once when cancel is pressed

    rt::DisplayObject* okBtn() const { return uiPart(u"okBtn"); }
    rt::DisplayObject* sureBtn() const { return uiPart(u"sureBtn"); }
    rt::DisplayObject* cancelBtn() const { return uiPart(u"cancelBtn"); }
    rt::TextField* text() const;

protected:
    // The message shows the data of the current show.
    void showUI() override;

private:
    static std::shared_ptr<MsgManager> make(int type, const rt::Value& msg);
    void fitVisibleSurface();
    void sure();
    void cancel();

    rt::Listener sure_, cancel_;
};

}  // namespace pelmo
