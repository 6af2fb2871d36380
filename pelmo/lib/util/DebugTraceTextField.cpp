/*
 * Builds a text field on the stage at the first show() and reuses it until reset(). While it
 * exists, a frame listener keeps it in front and a double click copies its text to the clipboard.
 * The wrap choice is stored apart from the field, so it can be made before the panel exists.
 */
#include "pelmo/lib/util/DebugTraceTextField.h"

#include <algorithm>

#include "pelmo/lib/util/Holders.h"
#include "pelmo/managers/GameManager.h"
#include "runtime/display/mouse_event.h"
#include "runtime/display/stage.h"

namespace pelmo {

DebugTraceTextField DebugTraceTextField::instance;
// The registry takes plain function pointers, so a lambda without captures stands in for the
// member function.
PELMO_SERVICE_RESET([] { DebugTraceTextField::instance.reset(); });

void DebugTraceTextField::create() {
    auto& stage = rt::platform().stage();
    outputtext_ = std::make_shared<rt::TextField>();
    // At most 500 wide: a uiConWidth of 360 gives 360, one of 1280 gives 500.
    outputtext_->setWidth(std::min(500, int(GameManager::uiConWidth)));
    // On the surface itself, so the application's design scale does not apply.
    stage.addChild(outputtext_);
    outputtext_->setX(0);
    outputtext_->setY(0);
    outputtext_->setText(u"");
    outputtext_->setMultiline(true);
    outputtext_->setWordWrap(wrap_);
    outputtext_->setBackground(true);
    outputtext_->setBackgroundColor(16777215);

    onFrame_ = rt::listener([this](rt::Event& e) { keepOnTop(e); });
    outputtext_->addEventListener(rt::Event::ENTER_FRAME, onFrame_);

    outputtext_->setDoubleClickEnabled(true);
    onDoubleClick_ =
        rt::listener([this](rt::Event&) { rt::platform().setClipboardText(outputtext_->text()); });
    outputtext_->addEventListener(rt::MouseEvent::DOUBLE_CLICK, onDoubleClick_);
}

void DebugTraceTextField::keepOnTop(rt::Event&) {
    auto* stage = outputtext_->stage();
    if (!stage) return;
    int top = stage->numChildren() - 1;
    // Reorders only when something else has come in front: with 4 children the panel must be at
    // index 3.
    if (stage->getChildIndex(*outputtext_) != top) stage->setChildIndex(*outputtext_, top);
}

void DebugTraceTextField::show(const rt::Value& str, bool clear) {
    if (!outputtext_) create();
    if (clear)
        outputtext_->setText(str.toString());
    else
        outputtext_->appendText(str.toString() + u"\n");
    // Measured after the text changes, since the height follows from it.
    outputtext_->setHeight(outputtext_->textHeight() + 5);
}

void DebugTraceTextField::setWrapping(bool wrap) {
    // Stored before the early return, so that create() applies it to a panel made later.
    wrap_ = wrap;
    if (!outputtext_ || outputtext_->wordWrap() == wrap) return;
    outputtext_->setWordWrap(wrap);
    outputtext_->setHeight(outputtext_->textHeight() + 5);
}

void DebugTraceTextField::reset() {
    wrap_ = false;
    // Dropping the pointer alone would not take the old panel off the stage.
    if (outputtext_ && outputtext_->parent()) outputtext_->parent()->removeChild(*outputtext_);
    outputtext_.reset();
    onFrame_ = {};
    onDoubleClick_ = {};
}

}  // namespace pelmo
