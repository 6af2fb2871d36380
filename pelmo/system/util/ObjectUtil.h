// Static operations on the display tree and on plain data records: subtree play/stop, button enabling
// with a grey look and a click gate, colour effects, digit displays made of timeline clips, a pixel
// mask, size and bounds, list/record conversions, deep copies, JSON parsing and weighted random choice.
//
// Nodes are passed as raw pointers; nullptr is the absent node. Operations that say so ignore an
// absent node; the others raise rt::TypeError for one, as a null reference would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/display/bitmap.h"
#include "runtime/display/bitmap_data.h"
#include "runtime/display/display_object.h"
#include "runtime/display/display_object_container.h"
#include "runtime/display/filters.h"
#include "runtime/display/movie_clip.h"
#include "runtime/display/simple_button.h"
#include "runtime/events/event_dispatcher.h"
#include "runtime/value/value.h"

namespace pelmo {

class ObjectUtil {
public:
    // ---- tree walks ----------------------------------------------------------------------------------
    // Plays or stops every timeline clip below and including node; fromFirstFrame restarts (or stops)
    // them at frame 1. Buttons are walked through their up and over states. Errors in a child's walk are
    // swallowed and the walk goes on.
    static void setChildrenPlay(rt::DisplayObject* node, bool play, bool fromFirstFrame = false);
    // True when child is a direct child of parent and was removed.
    static bool removeChild(rt::DisplayObjectContainer* parent, rt::DisplayObject* child);
    // Removes the children from index 0, at most 9999 of them; logs when that allowance is used up.
    static void removeAll(rt::DisplayObjectContainer* container);
    // node is container itself or anywhere below it through container children.
    static bool isChildren(const rt::DisplayObjectContainer* container, const rt::DisplayObject* node);
    // count plus the number of nodes below node (a button: the nodes below its up state).
    static int getChildren(const rt::DisplayObject* node, int count = 0);
    // A container (a loader too) gets mouseEnabled and mouseChildren set to value; others are left alone.
    static void setMCMouseEvent(rt::DisplayObject* node, bool value = false);
    // Every interactive node of the subtree, node included, takes pointer input or not: containers get
    // mouseEnabled and mouseChildren, other interactive nodes mouseEnabled.
    static void setMCAllMouseEvent(rt::DisplayObject* node, bool value = true);
    // The leaves of the subtree get cacheAsBitmap = value; containers themselves keep theirs.
    static void setMcCacheAsBitmap(rt::DisplayObject* node, bool value = true);

    // ---- buttons and enabling ----------------------------------------------------------------------
    // True: frame 1, enabled and mouseEnabled; false: frame 2, both cleared. The clip stops there.
    static void setEnabled(rt::MovieClip* clip, bool value);
    // Twin mode: node shows when enabled, its sibling named name + "_" when disabled. Otherwise the
    // pointer flags follow enable and setBtnEffect sets the look and the click gate.
    static void setBtnEnable(rt::DisplayObject* node, bool enable, bool showDefault = false,
                             bool twinMode = false);
    static void setMcsEnable(const std::vector<rt::DisplayObject*>& nodes, bool enable,
                             bool showDefault = false);
    static void setMcsVisible(const std::vector<rt::DisplayObject*>& nodes, bool visible);
    // Enable: no filters (showDefault: the default drop shadow); disable: the grey look. Then the gate.
    static void setBtnEffect(rt::DisplayObject* node, bool enable, bool showDefault = false);
    // As setBtnEffect with the dim look.
    static void setBtnEffect2(rt::DisplayObject* node, bool enable, bool showDefault = false);
    // The look of setBtnEffect without touching the click gate.
    static void setBtnOnlyEffect(rt::DisplayObject* node, bool enable, bool showDefault = false);
    // Disabling registers the click gate (simpleBtnClick at priority 9999), enabling removes it. A button
    // gets its enabled flag set first, and the gate changes only while it is mouseEnabled.
    static void setBtnOnlyEnabled(rt::DisplayObject* node, bool enable);
    // The click gate: lets the click through (and drops itself) on an enabled button, swallows it
    // everywhere else.
    static void simpleBtnClick(rt::Event& e);
    // The handle under which simpleBtnClick is registered (one handle, so registrations do not pile up).
    static const rt::Listener& clickGate();
    // The first text field among the direct children of each container state (up, over, down).
    static void setButtonText(rt::SimpleButton* button, const rt::String& text);
    // The up state is present, a container and has no children.
    static bool isEmpty(const rt::SimpleButton* button);
    // Width or height is 0.
    static bool isEmpty2(const rt::DisplayObject* button);

    // ---- colour and pixel effects -----------------------------------------------------------------
    static void changeColor(rt::DisplayObject* node, double r = 0, double g = 0, double b = 0);
    // A tint of colour (0xRRGGBB) at alpha, or back to the identity transform with reset.
    static void changeColor2(rt::DisplayObject* node, std::uint32_t colour, bool reset = false,
                             double alpha = 0.8);
    // Brightness and contrast in -100..100, saturation in -100..100 (-100 grey), hue in degrees -180..180;
    // applied in that order as one colour matrix. Values outside the ranges are clamped.
    static void changeEffect(rt::DisplayObject* node, double brightness, double contrast, double saturation,
                             double hue);
    static void addGlowFilter(rt::DisplayObject* node);
    static rt::FilterList textFilter();
    // A grey copy of the node's picture (a bitmap node's own pixels; otherwise the node drawn on white).
    // Alpha is kept. nullptr when the node has no pixel size.
    static rt::BitmapDataPtr grayScale(rt::DisplayObject* node);
    // A new bitmap node with the node's black silhouette at alpha 0.7; nullptr when it has no pixel size.
    static std::shared_ptr<rt::Bitmap> changeToNoColorMC(rt::DisplayObject* node);
    // Masks node with a drawing of its non-transparent pixels, added as holder's last child. Nothing
    // happens when the node has no pixel size.
    static void setBitmapMask(rt::DisplayObject* node, rt::DisplayObjectContainer* holder);

    // ---- digit and text displays -------------------------------------------------------------------
    // Every frame's action becomes: each direct child named names[i] that is a text field shows texts[i]
    // (a name without a text is skipped).
    static void setClipText(rt::MovieClip* clip, const std::vector<rt::String>& names,
                            const std::vector<rt::String>& texts);
    // "HH:MM:SS" onto the digit clips a..f.
    static void updateTimeMC(rt::DisplayObjectContainer* clip, const rt::String& time);
    // "YYYY-MM-DD" onto the digit clips mc1..mc8.
    static void updateDateMC(rt::DisplayObjectContainer* clip, const rt::String& date);
    // A fixed row of digit clips prefix1..prefixN (N = child count), leading zeros hidden with hideZero.
    static void updateNumberMC(double number, rt::DisplayObjectContainer* holder, bool hideZero = true,
                               const rt::String& prefix = u"mc");
    // A left-aligned row of digit clips, one pitch (the width of prefix1) apart.
    static void updateNumberMC2(double number, rt::DisplayObjectContainer* holder,
                                const rt::String& prefix = u"n");
    // Plays clip from frame 2 to its last frame, then hides and stops it and calls back with it.
    static void addPlayComplete(rt::MovieClip* clip, std::function<void(rt::MovieClip*)> callback = nullptr);

    // ---- geometry, classes and memory --------------------------------------------------------------
    // The node's pixel bounds (filters included) drawn untransformed in screen space.
    static rt::Rect getFullBounds(rt::DisplayObject* node);
    // Scroll rectangle (0, 0, width, height) (the node's own size when both are 0), then one draw.
    static void updateUISize(rt::DisplayObject* node, double width = 0, double height = 0);

    // There is no class lookup by name in a native build: classes that want to be found register a
    // factory under their qualified name. getClass gives an empty function when none is registered.
    using ClassFactory = std::function<rt::DisplayObjectPtr()>;
    static void registerClass(const rt::String& qualifiedName, ClassFactory factory);
    static ClassFactory getClass(const rt::String& qualifiedName);
    // A new instance of the registered class, or a new empty timeline clip.
    static rt::DisplayObjectPtr getPanelByClass(const rt::String& qualifiedName);
    // No local connections and no collector to nudge here: does nothing.
    static void doClearance();

    // ---- data records and lists --------------------------------------------------------------------
    // Element e's keyField (as text) maps to e's valueField, or to e itself when valueField is empty.
    static rt::RecordRef change2Obj(const rt::Value& list, const rt::String& keyField = u"key",
                                    const rt::String& valueField = u"value");
    // One new record {keyField: k, valueField: v} per key of the record.
    static rt::ListRef change2Array(const rt::Value& record, const rt::String& keyField = u"key",
                                    const rt::String& valueField = u"value");
    static int getObjectNum(const rt::Value& record);
    static rt::ListRef getKeyArray(const rt::Value& record);
    // A text parsed as JSON; another truthy value unchanged; otherwise (or on a parse error) a new empty
    // record, or null when returnRecord is false.
    static rt::Value str2obj(const rt::Value& value, bool returnRecord = true);
    // Shallow: a new record with the same entries. Deep: a copy of the whole graph in which shared
    // lists and records stay shared and cycles are kept.
    static rt::Value copyObject(const rt::Value& record, bool deep = true);
    // A random index weighted by the elements' numeric `rate`; uniform when the rates give no choice.
    static int getRdArray(const rt::Value& list);

    // ---- random source -----------------------------------------------------------------------------
    // Uniform numbers in [0, 1) for getRdArray. By default a Mersenne Twister seeded from the device's
    // entropy at first use; seedRandom makes it repeatable, setRandomSource replaces it (nullptr puts
    // the engine back).
    static double random();
    static void seedRandom(std::uint64_t seed);
    static void setRandomSource(std::function<double()> source);

    // ---- the named looks ---------------------------------------------------------------------------
    static rt::FilterList defaultBtnFilters();  // a fresh copy every time
    static rt::ColorMatrixFilter grayLook();
    static rt::ColorMatrixFilter dimLook();
    static rt::GlowFilter textOutline();
    static rt::GlowFilter darkGlow();
};

}  // namespace pelmo
