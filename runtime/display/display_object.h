// The base of every node of the display tree. Nodes are made with std::make_shared and held by
// shared_ptr: a container owns its children, a child knows its parent by a plain pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "runtime/display/color_transform.h"
#include "runtime/display/filters.h"
#include "runtime/display/geom.h"
#include "runtime/events/event_dispatcher.h"
#include "runtime/value/value.h"

namespace rt {

class DisplayObject;
class DisplayObjectContainer;
class Stage;

using DisplayObjectPtr = std::shared_ptr<DisplayObject>;

class DisplayObject : public EventDispatcher, public std::enable_shared_from_this<DisplayObject> {
public:
    DisplayObject();
    ~DisplayObject() override;

    // The class name as the tree dump shows it ("Sprite", "MovieClip", …); subclasses of the system
    // override it with their own.
    virtual const char* className() const { return "DisplayObject"; }

    // ---- placement (in the parent's coordinates) ------------------------------------------------------
    double x() const { return matrix_.tx; }
    double y() const { return matrix_.ty; }
    void setX(double v);
    void setY(double v);
    double scaleX() const { return scaleX_; }
    double scaleY() const { return scaleY_; }
    void setScaleX(double v);
    void setScaleY(double v);
    double rotation() const { return rotation_; }  // degrees, -180..180
    void setRotation(double degrees);
    // The size of the bounds in the parent's coordinates. Setting one changes the scale on that axis; an
    // object with no content keeps its scale. Text fields override: there it sets the field's box.
    virtual double width() const;
    virtual double height() const;
    virtual void setWidth(double w);
    virtual void setHeight(double h);

    // The local transform (transform.matrix). Setting it updates x, y, scale and rotation.
    const Matrix& matrix() const { return matrix_; }
    void setMatrix(const Matrix& m);
    // From this object's content coordinates to its parent's: the local transform, then the scroll
    // rectangle's offset.
    Matrix localToParent() const;
    // From this object's content coordinates to the coordinates of the top of its tree (the stage when on
    // it).
    Matrix concatenatedMatrix() const;

    // ---- look ------------------------------------------------------------------------------------------
    double alpha() const { return alpha_; }
    void setAlpha(double a);
    bool visible() const { return visible_; }
    void setVisible(bool v);
    const ColorTransform& colorTransform() const { return colorTransform_; }
    void setColorTransform(const ColorTransform& ct);
    // The colour transform with this object's alpha folded in, concatenated down from the top of the tree.
    ColorTransform concatenatedColorTransform() const;
    const FilterList& filters() const { return filters_; }
    void setFilters(FilterList f);
    bool cacheAsBitmap() const { return cacheAsBitmap_; }
    void setCacheAsBitmap(bool v);
    // "normal" or "layer" (drawn as one group, then composited).
    const String& blendMode() const { return blendMode_; }
    void setBlendMode(String m);
    // The mask: only where it has drawing does this object show. A mask is not drawn itself.
    const DisplayObjectPtr& mask() const { return mask_; }
    void setMask(DisplayObjectPtr m);
    // The object that uses this one as its mask, if any.
    DisplayObject* maskedObject() const { return maskOf_; }
    // From the mask's content coordinates to the top of this object's tree. A mask outside the display
    // list is placed in this object's parent's coordinates.
    Matrix maskMatrix() const;
    // The window through which the object is shown: its content is offset by (-x, -y) and clipped to
    // (0, 0, width, height) in its own coordinates.
    const std::optional<Rect>& scrollRect() const { return scrollRect_; }
    void setScrollRect(std::optional<Rect> r);

    const String& name() const { return name_; }
    void setName(String n);

    // ---- tree --------------------------------------------------------------------------------------
    DisplayObjectContainer* parent() const { return parent_; }
    // The stage when this object is on the display list, otherwise nullptr.
    Stage* stage() const;
    // On stage: the stage's child that holds this object (the stage for the stage itself); else nullptr.
    DisplayObject* root() const;
    // The top of the tree this object is in (itself when it has no parent).
    DisplayObject* top() const;
    // Pointer position in this object's coordinates (from the stage it is on; 0 off stage).
    double mouseX() const;
    double mouseY() const;

    template <class T>
    T* as() {
        return dynamic_cast<T*>(this);
    }
    template <class T>
    const T* as() const {
        return dynamic_cast<const T*>(this);
    }
    template <class T>
    std::shared_ptr<T> ptr() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }

    // ---- geometry --------------------------------------------------------------------------------------
    // Bounds of this object and its subtree in targetSpace's coordinates (nullptr: this object's own),
    // strokes included. getRect leaves strokes out. Filters and masks do not count.
    Rect getBounds(const DisplayObject* targetSpace) const;
    Rect getRect(const DisplayObject* targetSpace) const;
    // Bounds in the coordinates of the top of the tree, filters included (transform.pixelBounds).
    Rect pixelBounds() const;
    Point localToGlobal(Point p) const;
    Point globalToLocal(Point p) const;
    // A point in global (stage) coordinates: inside the bounds, or, with shapeFlag, on actual drawing
    // (masks and scroll rectangles honoured).
    bool hitTestPoint(double x, double y, bool shapeFlag = false) const;
    bool hitTestObject(const DisplayObject& other) const;

    // Own content only, no children, in local coordinates; nullopt when the object draws nothing.
    virtual std::optional<Rect> contentBounds(bool withStrokes) const;
    // Whether a local point lies on the object's own drawing (no children).
    virtual bool hitContent(Point local) const;
    // The subtree's bounds under m (from this object's content coordinates to some space), nullopt when
    // empty.
    std::optional<Rect> boundsUnder(const Matrix& m, bool withStrokes) const;
    // Whether a point given in this object's local coordinates lies on its drawing or its subtree's,
    // scroll rectangle and mask honoured; `visibleOnly` skips invisible nodes.
    bool hitsLocal(Point local, bool visibleOnly) const;

    // ---- dynamic fields ----------------------------------------------------------------------------
    // Free-form fields a script would set on the object (`data`, `select`, …); undefined when absent.
    Value getProperty(StringView key) const;
    void setProperty(StringView key, Value v);
    bool hasProperty(StringView key) const;

    // ---- internals shared by the tree, the renderer and the platform ---------------------------------
    EventDispatcher* eventParent() const override;
    std::shared_ptr<const void> keepAlive() const override;

    // Every display object alive, oldest first (the frame loop's registry: off-list objects get frame
    // notices too).
    DisplayObject* nextAlive() const { return nextAlive_; }
    static DisplayObject* firstAlive();
    // A counter that moves whenever something that changes drawing happens anywhere; a platform redraws
    // when it differs from the one it drew.
    static std::uint64_t revision() { return revision_; }
    static void invalidate() {
        ++revision_;
        wakeFrames();
    }
    // Frames have work again (a frame listener came, a clip moves on, drawing changed): a platform whose
    // frame timer sleepFramesIfIdle stopped is called back (frame.h).
    static void wakeFrames() {
        if (framesAsleep_) wakeFramesNow();
    }

protected:
    friend class DisplayObjectContainer;
    friend class Stage;
    // Called when this object joins (true) or leaves (false) the stage, before the notices go out.
    virtual void onStageChanged(bool) {}
    void listenerAdded(StringView type) override;

private:
    void rebuildMatrix();

    DisplayObjectContainer* parent_ = nullptr;
    DisplayObject* maskOf_ = nullptr;
    Matrix matrix_;
    double scaleX_ = 1, scaleY_ = 1, rotation_ = 0;
    double alpha_ = 1;
    bool visible_ = true;
    bool cacheAsBitmap_ = false;
    ColorTransform colorTransform_;
    FilterList filters_;
    String blendMode_ = u"normal";
    DisplayObjectPtr mask_;
    std::optional<Rect> scrollRect_;
    String name_;
    RecordRef props_;

    DisplayObject* prevAlive_ = nullptr;
    DisplayObject* nextAlive_ = nullptr;
    static inline std::uint64_t revision_ = 1;
    static inline bool framesAsleep_ = false;
    static void wakeFramesNow();
    friend std::uint64_t sleepFramesIfIdle(std::function<void()>);
    friend void cancelFrameWake(std::uint64_t);
};

}  // namespace rt
