// The on-screen debug panel: a white text panel at the stage's top-left that stays above everything.
#pragma once

#include <memory>

#include "runtime/display/text_field.h"
#include "runtime/events/event_dispatcher.h"

namespace pelmo {

class DebugTraceTextField {
public:
    static DebugTraceTextField instance;

    // Appends str and a line break, or with clear replaces the text by str; the panel then fits its text.
    void show(const rt::Value& str, bool clear = false);

    const std::shared_ptr<rt::TextField>& outputtext() const { return outputtext_; }
    // Long lines wrap at the panel's width instead of running past it.
    void setWrapping(bool wrap);

    // Forgets the panel (a new run; tests): the next show() makes one on the stage of that time.
    void reset();

private:
    void create();
    void keepOnTop(rt::Event&);

    std::shared_ptr<rt::TextField> outputtext_;
    rt::Listener onFrame_;
    rt::Listener onDoubleClick_;
    bool wrap_ = false;
};

}  // namespace pelmo
