/*
 * Moves a clip's playhead and keeps its frame children and frame actions in step with it. Both
 * routes to a new frame go through arrive, which lays out the children and marks the action as
 * pending. A goto then runs the action at once, while the frame loop calls advanceFrame on its
 * clips first and runPendingScript in a later step. Changes that can give the clip work call
 * wakeFrames, because the loop may be asleep.
 */
#include "runtime/display/movie_clip.h"

#include <algorithm>

namespace rt {

// A new clip counts as work through fresh_, even with a single frame.
MovieClip::MovieClip() { wakeFrames(); }
MovieClip::~MovieClip() = default;

int MovieClip::totalFrames() const {
    int n = std::max(totalFrames_, 1);
    // An open-ended child has last 0, so its first frame is what counts. A set count of 3, such a
    // child from frame 5 and a label on 8 give 8.
    for (const auto& fc : frameChildren_) n = std::max(n, std::max(fc.first, fc.last));
    for (const auto& l : labels_) n = std::max(n, l.frame);
    if (!scripts_.empty()) n = std::max(n, scripts_.rbegin()->first);
    return n;
}

void MovieClip::setTotalFrames(int n) {
    totalFrames_ = std::max(n, 1);
    wakeFrames();
}

String MovieClip::currentLabel() const {
    const FrameLabel* best = nullptr;
    // Labels are kept in the order added, so the whole list is searched; on equal frames the later
    // one wins. With labels on 1 and 5, frame 7 reports the one on 5.
    for (const auto& l : labels_)
        if (l.frame <= currentFrame_ && (!best || l.frame >= best->frame)) best = &l;
    return best ? best->name : String();
}

String MovieClip::currentFrameLabel() const {
    for (const auto& l : labels_)
        if (l.frame == currentFrame_) return l.name;
    return {};
}

std::vector<FrameLabel> MovieClip::currentLabels() const {
    auto out = labels_;
    std::stable_sort(out.begin(), out.end(),
                     [](const FrameLabel& a, const FrameLabel& b) { return a.frame < b.frame; });
    return out;
}

void MovieClip::addFrameLabel(int frame, String name) {
    // Names are unique: adding a known name moves that label. The wake below is needed because a
    // label can lengthen a playing clip.
    std::erase_if(labels_, [&](const FrameLabel& l) { return l.name == name; });
    labels_.push_back({std::move(name), std::max(frame, 1)});
    wakeFrames();
}

int MovieClip::frameOfLabel(StringView label) const {
    for (const auto& l : labels_)
        if (l.name == label) return l.frame;
    // Thrown before gotoFrame is entered, so a failed goto leaves the playhead and play state as
    // they were.
    throw ArgumentError("Frame label " + toUtf8(label) + " not found in scene.");
}

void MovieClip::play() {
    playing_ = true;
    wakeFrames();
}

void MovieClip::stop() { playing_ = false; }

void MovieClip::gotoAndStop(int frame) { gotoFrame(frame, false); }
void MovieClip::gotoAndStop(StringView label) { gotoFrame(frameOfLabel(label), false); }
void MovieClip::gotoAndPlay(int frame) { gotoFrame(frame, true); }
void MovieClip::gotoAndPlay(StringView label) { gotoFrame(frameOfLabel(label), true); }

void MovieClip::nextFrame() {
    if (currentFrame_ < totalFrames())
        gotoFrame(currentFrame_ + 1, false);
    else
        stop();
}

void MovieClip::prevFrame() {
    if (currentFrame_ > 1)
        gotoFrame(currentFrame_ - 1, false);
    else
        stop();
}

void MovieClip::gotoFrame(int frame, bool play) {
    frame = std::clamp(frame, 1, totalFrames());
    playing_ = play;
    // An explicit goto ends the first-frame hold, so the next tick can already move the clip.
    fresh_ = false;
    if (play) wakeFrames();
    // Going to the current frame changes only the play state; an action still pending there is
    // left to runFrame.
    if (frame == currentFrame_) return;
    arrive(frame);
    // Runs inside the goto call, so an exception from the action reaches the caller.
    runPendingScript();
}

void MovieClip::arrive(int frame) {
    currentFrame_ = frame;
    scriptPending_ = true;
    // Needs currentFrame_ already set, since the layout picks children by it.
    layoutFrameChildren();
    invalidate();
}

void MovieClip::addFrameScript(int frame, std::function<void()> fn) {
    if (fn)
        scripts_[frame] = std::move(fn);
    else
        scripts_.erase(frame);
    // Also holds while the current action runs: a replacement it sets here becomes due at the next
    // runFrame.
    if (frame == currentFrame_) scriptPending_ = true;
    wakeFrames();
}

bool MovieClip::hasFrameScript(int frame) const { return scripts_.count(frame) != 0; }

void MovieClip::addFrameChild(DisplayObjectPtr child, int firstFrame, int lastFrame) {
    if (!child) throw ArgumentError("Parameter child must be non-null.");
    frameChildren_.push_back({std::move(child), std::max(firstFrame, 1), lastFrame});
    layoutFrameChildren();
    wakeFrames();
}

void MovieClip::layoutFrameChildren() {
    int below = 0;  // where the next frame child goes: above the frame children placed before it
    for (auto& fc : frameChildren_) {
        bool want = fc.first <= currentFrame_ && (fc.last == 0 || currentFrame_ <= fc.last);
        bool here = fc.child->parent() == this;
        // A child that has another parent is left there. With A and C on all frames, B from frame
        // 3 and X added by code, the list goes from A C X to A B C X.
        if (want && !here && !fc.child->parent()) {
            addChildAt(fc.child, std::min(below, numChildren()));
            // Read again because listeners told of the addition may have moved the child.
            here = fc.child->parent() == this;
        } else if (!want && here) {
            removeChild(*fc.child);
            here = false;
        }
        if (here) below = getChildIndex(*fc.child) + 1;
    }
}

void MovieClip::advanceFrame() {
    if (fresh_) {  // a new clip shows its first frame for one whole frame
        fresh_ = false;
        return;
    }
    if (!playing_) return;
    int total = totalFrames();
    // A one-frame clip does not wrap onto itself, so its action is not repeated on each tick.
    if (total <= 1) return;
    arrive(currentFrame_ >= total ? 1 : currentFrame_ + 1);
}

void MovieClip::runPendingScript() {
    if (!scriptPending_) return;
    // Cleared before the action runs, so a goto or a new action set inside it can mark the flag
    // again.
    scriptPending_ = false;
    auto it = scripts_.find(currentFrame_);
    if (it == scripts_.end()) return;
    auto fn = it->second;  // the action may replace itself
    fn();
}

bool MovieClip::wantsFrames() const {
    // Mirrors the conditions of advanceFrame and runPendingScript; claiming less would let the
    // loop sleep with work due.
    return fresh_ || (scriptPending_ && scripts_.count(currentFrame_)) || (playing_ && totalFrames() > 1);
}

std::vector<std::shared_ptr<MovieClip>> MovieClip::allClips() {
    std::vector<std::shared_ptr<MovieClip>> out;
    for (DisplayObject* p = firstAlive(); p; p = p->nextAlive())
        if (auto* mc = dynamic_cast<MovieClip*>(p))
            if (auto s = std::static_pointer_cast<MovieClip>(mc->weak_from_this().lock()))
                out.push_back(std::move(s));
    return out;
}

}  // namespace rt
