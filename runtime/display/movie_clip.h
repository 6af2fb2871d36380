// A timeline clip: a sprite with frames numbered from 1, a playhead, labels, frame actions and
// per-frame children (artwork that shows different children on different frames).
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "runtime/display/sprite.h"

namespace rt {

struct FrameLabel {
    String name;
    int frame;
    bool operator==(const FrameLabel&) const = default;
};

class MovieClip : public Sprite {
public:
    MovieClip();
    ~MovieClip() override;
    const char* className() const override { return "MovieClip"; }

    int currentFrame() const { return currentFrame_; }
    // The largest of: the count set with setTotalFrames, the last frame of a frame child, a label or an
    // action; at least 1.
    int totalFrames() const;
    void setTotalFrames(int n);
    bool isPlaying() const { return playing_; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool v) { enabled_ = v; }

    // The label of the current frame, or of the nearest labelled frame before it ("" when none).
    String currentLabel() const;
    String currentFrameLabel() const;  // only a label on the current frame itself
    std::vector<FrameLabel> currentLabels() const;
    void addFrameLabel(int frame, String name);

    void play();
    void stop();
    // A frame number below 1 or above totalFrames is clamped; an unknown label throws ArgumentError.
    void gotoAndStop(int frame);
    void gotoAndStop(StringView label);
    void gotoAndPlay(int frame);
    void gotoAndPlay(StringView label);
    void nextFrame();  // stops; no wrap at the end
    void prevFrame();  // stops; no wrap at the start

    // The action runs each time the playhead arrives at the frame: at once on a goto to another frame, in
    // the frame-action step of runFrame when playing moved it there. For the frame the clip is on when the
    // action is set, it runs at the next runFrame. Frames count from 1 here too. nullptr removes it.
    void addFrameScript(int frame, std::function<void()> fn);
    bool hasFrameScript(int frame) const;

    // A child that is on the child list only while the playhead is within [firstFrame, lastFrame]
    // (lastFrame 0: to the end). Frame children keep their declared order below children added by code.
    void addFrameChild(DisplayObjectPtr child, int firstFrame, int lastFrame = 0);

    // ---- frame loop (runFrame) -----------------------------------------------------------------------
    // Moves a playing clip one frame on (wrapping at the end) and lays out frame children. A new clip
    // stays on its first frame for its first tick, so frame 1 is shown and its action runs.
    void advanceFrame();
    // Runs the pending action of the frame the playhead arrived at, if any.
    void runPendingScript();
    // Every clip alive, oldest first.
    static std::vector<std::shared_ptr<MovieClip>> allClips();
    // Whether the next frame does something to this clip: it is new, it moves on, or an action is due.
    bool wantsFrames() const;

private:
    void gotoFrame(int frame, bool play);
    void arrive(int frame);
    void layoutFrameChildren();
    int frameOfLabel(StringView label) const;

    struct FrameChild {
        DisplayObjectPtr child;
        int first, last;
    };
    int currentFrame_ = 1;
    int totalFrames_ = 1;
    bool playing_ = true;
    bool enabled_ = true;
    bool scriptPending_ = true;
    bool fresh_ = true;
    std::vector<FrameLabel> labels_;
    std::map<int, std::function<void()>> scripts_;
    std::vector<FrameChild> frameChildren_;
};

}  // namespace rt
