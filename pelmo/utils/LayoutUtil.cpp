/*
 * Opens and closes panels on the shared UI container and arranges lists of display items in rows,
 * columns and grids. Opening goes through place, which positions the panel, puts the one shared
 * mask under a modal one and enters the panel in static lists; hide undoes all of this and then
 * runs the panel's close function. The lists are shared by every caller, so a panel taken off its
 * parent without hide leaves stale entries behind. The layout half builds items and a selection
 * model from data, then sets coordinates and adds the items to a container.
 */
#include "pelmo/utils/LayoutUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "pelmo/UIComponent.h"
#include "pelmo/artwork/Artwork.h"
#include "pelmo/lib/util/Holders.h"
#include "pelmo/lib/util/TraceUtil.h"
#include "runtime/display/mouse_event.h"
#include "runtime/display/movie_clip.h"
#include "runtime/display/stage.h"
#include "runtime/display/text_field.h"

namespace pelmo {

// Null until the first modal panel is placed, then reused for every later one.
LayoutUtil::Panel LayoutUtil::mask;
// Its keys are the open modal panels. hide looks here to find which remaining panel should get the
// mask back.
std::map<LayoutUtil::Panel, LayoutUtil::Panel> LayoutUtil::mark_dict;
// Moves in step with mark_dict: showing the same modal panel twice counts once.
int LayoutUtil::modalNum = 0;
// Panels that getTopMC may choose from, each entered once.
std::vector<LayoutUtil::Panel> LayoutUtil::escs;
// Open panels in the order they were first shown. A panel shown again while still listed keeps its
// old place.
std::vector<LayoutUtil::Panel> LayoutUtil::windows;
// Close functions by panel. An entry is used once: hide takes it out before calling it.
std::map<LayoutUtil::Panel, LayoutUtil::CloseFun> LayoutUtil::windowsFun;
// Panels to be shown again by showLastingWindow, with their flags and last position. A plain hide
// drops the record, while removeAllWindow keeps it.
std::vector<LayoutUtil::LastingRecord> LayoutUtil::lastingWindow;
// Consulted only by removeAllWindow. A direct hide still closes such a panel and also removes it
// from this list.
std::vector<LayoutUtil::Panel> LayoutUtil::noCloseWindow;
// Put back as they were at load before each test (tests/support).
PELMO_KEEP(LayoutUtil::mask);
PELMO_KEEP(LayoutUtil::mark_dict);
PELMO_KEEP(LayoutUtil::modalNum);
PELMO_KEEP(LayoutUtil::escs);
PELMO_KEEP(LayoutUtil::windows);
PELMO_KEEP(LayoutUtil::windowsFun);
PELMO_KEEP(LayoutUtil::lastingWindow);
PELMO_KEEP(LayoutUtil::noCloseWindow);

namespace {

// Cuts the fraction off toward zero, so 349.5 gives 349 and -150.5 gives -150. A panel larger than
// the container therefore gets a negative coordinate rounded toward zero, not down.
int whole(double v) { return std::int32_t(std::trunc(v)); }

template <class T>
bool contains(const std::vector<T>& list, const T& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

void addOnce(std::vector<LayoutUtil::Panel>& list, const LayoutUtil::Panel& p) {
    if (!contains(list, p)) list.push_back(p);
}

// The argument p must not refer to an element of the same list, because std::remove shifts
// elements while it is still comparing against p.
void erase(std::vector<LayoutUtil::Panel>& list, const LayoutUtil::Panel& p) {
    list.erase(std::remove(list.begin(), list.end(), p), list.end());
}

rt::DisplayObject* dispatcherNode(rt::EventDispatcher* d) { return dynamic_cast<rt::DisplayObject*>(d); }

// Every pointer move redraws at once while a panel is dragged.
const rt::Listener& dragMove() {
    // This listener and the ones below are function-local statics, so that adding and removing
    // always name the same listener object. A new one built on each call could not be matched for
    // removal.
    static const rt::Listener l = rt::listener([](rt::Event&) { rt::DisplayObject::invalidate(); });
    return l;
}

// The pressed handle is a child of the panel, so the panel to drag is the handle's parent. Nothing
// happens if that parent is not a Sprite. The move listener sits on the stage, so it keeps working
// when the pointer leaves the handle.
const rt::Listener& dragDown() {
    static const rt::Listener l = rt::listener([](rt::Event& e) {
        auto* handle = dispatcherNode(e.currentTarget());
        auto* panel = handle ? dynamic_cast<rt::Sprite*>(handle->parent()) : nullptr;
        if (!panel) return;
        panel->startDrag();
        if (UIComponent::stage) UIComponent::stage->addEventListener(rt::MouseEvent::MOUSE_MOVE, dragMove());
    });
    return l;
}

const rt::Listener& dragUp() {
    static const rt::Listener l = rt::listener([](rt::Event& e) {
        auto* handle = dispatcherNode(e.currentTarget());
        auto* panel = handle ? dynamic_cast<rt::Sprite*>(handle->parent()) : nullptr;
        if (!panel) return;
        panel->stopDrag();
        if (UIComponent::stage)
            UIComponent::stage->removeEventListener(rt::MouseEvent::MOUSE_MOVE, dragMove());
        // A panel dropped above the top edge of its parent is brought back to y 0, which keeps its
        // upper part, and a handle there, within reach. The other edges are not limited.
        if (panel->y() < 0) panel->setY(0);
    });
    return l;
}

// Works on the button's direct parent, so a close button must be an immediate child of the panel
// it closes.
const rt::Listener& closeClick() {
    static const rt::Listener l = rt::listener([](rt::Event& e) {
        auto* btn = dispatcherNode(e.currentTarget());
        auto* panel = btn ? btn->parent() : nullptr;
        if (panel) LayoutUtil::hide(panel->shared_from_this());
    });
    return l;
}

// Help has no content in Pelmo.
const rt::Listener& helpClick() {
    static const rt::Listener l = rt::listener([](rt::Event&) {});
    return l;
}

rt::DisplayObjectPtr dragHandle(rt::DisplayObjectContainer& panel) {
    return panel.getChildByName(u"drag_mc");
}

// A list with a hole is the caller's error. It is raised before anything moves, so no list is consumed
// and no container half filled.
void requireItems(const LayoutUtil::Items& items, const char* operation) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i])
            throw rt::TypeError(std::string("LayoutUtil.") + operation + ": item " + std::to_string(i) +
                                " of the list is null");
}

}  // namespace

// ---- panels --------------------------------------------------------------------------------------------

void LayoutUtil::setMaskVisible(bool b) {
    if (mask) mask->setVisible(b);
}

void LayoutUtil::show(const Panel& mc, bool addCloseHandler, int x, int y, bool isModal, bool isAcceptESC,
                      CloseFun closeFun) {
    place(mc, addCloseHandler, x, y, isModal, isAcceptESC, std::move(closeFun), false);
}

// Centres the panel first and adds the offsets after rounding. With a container 1000 wide, a panel
// 301 wide and offsetX 10, x is 349 + 10 = 359. The null test has to come here, before place,
// because the panel's size is read.
void LayoutUtil::showCenter(const Panel& mc, bool addCloseHandler, int offsetX, int offsetY, bool isModal,
                            bool isAcceptESC, CloseFun closeFun) {
    if (!mc) return;
    int x = whole((UIComponent::uiConWidth - mc->width()) / 2) + offsetX;
    int y = whole((UIComponent::uiConHeight - mc->height()) / 2) + offsetY;
    place(mc, addCloseHandler, x, y, isModal, isAcceptESC, std::move(closeFun), true);
}

void LayoutUtil::place(const Panel& mc, bool addCloseHandler, int x, int y, bool modal, bool isAcceptESC,
                       CloseFun closeFun, bool centred) {
    auto* root = UIComponent::container;
    if (!mc || !root) return;
    mc->setX(x);
    mc->setY(y);
    // The mask is added before the panel, so the panel ends up above it while everything added
    // earlier lies below. The count is tested before mark_dict is written, otherwise a new modal
    // panel would never be counted.
    if (modal) {
        if (!mask) mask = Artwork::make(MASK_CLASS);
        if (!mark_dict.count(mc)) ++modalNum;
        mark_dict[mc] = mask;
        if (centred) {
            mask->setX(whole((UIComponent::uiConWidth - mask->width()) / 2));
            mask->setY(whole((UIComponent::uiConHeight - mask->height()) / 2));
        } else {
            mask->setX(0);
            mask->setY(0);
        }
        root->addChild(mask);
    }
    root->addChild(mc);
    if (addCloseHandler)
        if (auto* c = mc->as<rt::DisplayObjectContainer>()) wire(*c);
    // An empty function leaves one registered by an earlier show in place. It does not clear it.
    if (closeFun) windowsFun[mc] = std::move(closeFun);
    if (isAcceptESC) addOnce(escs, mc);
    addOnce(windows, mc);
}

// Looks up the parts by child name, and a panel may lack any of them. The close and minimise names
// get the same listener, so both hide the panel.
void LayoutUtil::wire(rt::DisplayObjectContainer& panel) {
    if (auto handle = dragHandle(panel)) {
        handle->addEventListener(rt::MouseEvent::MOUSE_DOWN, dragDown());
        handle->addEventListener(rt::MouseEvent::MOUSE_UP, dragUp());
    }
    for (const char16_t* name : {u"close_btn", u"min_btn"})
        if (auto b = panel.getChildByName(name)) b->addEventListener(rt::MouseEvent::CLICK, closeClick());
    if (auto b = panel.getChildByName(u"help_btn")) b->addEventListener(rt::MouseEvent::CLICK, helpClick());
}

// Must cover the same names, events and listeners as wire. hide calls it for every container
// panel, including those shown without handlers.
void LayoutUtil::unwire(rt::DisplayObjectContainer& panel) {
    for (const char16_t* name : {u"close_btn", u"min_btn"})
        if (auto b = panel.getChildByName(name)) b->removeEventListener(rt::MouseEvent::CLICK, closeClick());
    if (auto b = panel.getChildByName(u"help_btn"))
        b->removeEventListener(rt::MouseEvent::CLICK, helpClick());
    if (auto handle = dragHandle(panel)) {
        handle->removeEventListener(rt::MouseEvent::MOUSE_DOWN, dragDown());
        handle->removeEventListener(rt::MouseEvent::MOUSE_UP, dragUp());
    }
}

// Does nothing for a panel that has no parent, so a second hide neither lowers modalNum again nor
// reruns the close function. The entries in the lists are cleared before the close function runs,
// so that function sees the panel as already closed.
void LayoutUtil::hide(const Panel& mcIn) {
    if (!mcIn || !mcIn->parent()) return;
    Panel mc = mcIn;  // the caller's handle may live in one of the lists below
    mc->parent()->removeChild(*mc);
    // Focus returns to the stage unless a text field holds it, so closing a panel does not
    // interrupt typing elsewhere.
    if (auto* stage = UIComponent::stage)
        if (!dynamic_cast<rt::TextField*>(stage->focus())) stage->setFocus(stage);

    if (auto* c = mc->as<rt::DisplayObjectContainer>()) unwire(*c);
    // The mask comes off whichever panel is closing, modal or not. The loop further down puts it
    // back if another modal panel is still open.
    if (mask && mask->parent()) mask->parent()->removeChild(*mask);
    if (mark_dict.erase(mc)) modalNum = std::max(0, modalNum - 1);

    erase(escs, mc);
    lastingWindow.erase(std::remove_if(lastingWindow.begin(), lastingWindow.end(),
                                       [&](const LastingRecord& r) { return r.mc == mc; }),
                        lastingWindow.end());
    erase(noCloseWindow, mc);
    erase(windows, mc);

    auto* root = UIComponent::container;
    // Searches from the newest panel to the oldest for one that is modal and still on the
    // container, and inserts the mask at that panel's own index, directly beneath it. If modal A
    // and then modal B were shown, hiding B moves the mask under A. With no modal panel left, the
    // mask stays off.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const Panel& w = *it;
        if (mark_dict.count(w) && root && root->contains(w.get()) && w->parent()) {
            auto* p = w->parent();
            p->addChildAt(mask, p->getChildIndex(*w));
            break;
        }
    }

    auto fun = windowsFun.find(mc);
    if (fun != windowsFun.end()) {
        // The function is moved out and its entry erased before the call, because it may show or
        // hide panels itself and so change windowsFun, or register a new function for this same
        // panel.
        CloseFun f = std::move(fun->second);
        windowsFun.erase(fun);
        if (f) f();
    }
}

// Returns the panel in escs with the highest child index, or null when none is left. Panels that
// have lost their parent without hide are dropped from escs and traced along the way.
LayoutUtil::Panel LayoutUtil::getTopMC() {
    int highest = 0;
    // Going backwards lets an entry be erased without shifting those still to be visited. After
    // this loop every remaining panel has a parent, which the second loop relies on.
    for (auto i = escs.size(); i-- > 0;) {
        Panel p = escs[i];
        if (!p->parent()) {
            escs.erase(escs.begin() + std::ptrdiff_t(i));
            TraceUtil::traces(u"有面板不是通过LayoutUtil的hide方法隐藏");
            continue;
        }
        highest = std::max(highest, p->parent()->getChildIndex(*p));
    }
    for (const auto& p : escs)
        if (p->parent()->getChildIndex(*p) == highest) return p;
    return nullptr;
}

void LayoutUtil::removeTopMC() {
    if (auto top = getTopMC()) hide(top);
}

void LayoutUtil::removeAllWindow() {
    // hide deletes the lasting record of each panel it closes, so the records are copied first,
    // given the panels' current positions, and put back at the end.
    auto kept = lastingWindow;
    for (auto& r : kept) {
        r.x = r.mc->x();
        r.y = r.mc->y();
    }
    // Iterates over a copy, since hide, and any close function it runs, changes windows.
    for (const auto& w : std::vector<Panel>(windows))
        if (!contains(noCloseWindow, w)) hide(w);
    lastingWindow = std::move(kept);
}

// The first record for a panel wins: a repeated call changes neither its flags nor its stored
// position.
void LayoutUtil::addShowWindow(const Panel& mc, bool addCloseHandler, bool isModal, bool isRemove) {
    if (!mc) return;
    for (const auto& r : lastingWindow)
        if (r.mc == mc) return;
    lastingWindow.push_back({mc, addCloseHandler, isModal, isRemove, mc->x(), mc->y()});
}

void LayoutUtil::removeShowWindow(const Panel& mc) {
    lastingWindow.erase(std::remove_if(lastingWindow.begin(), lastingWindow.end(),
                                       [&](const LastingRecord& r) { return r.mc == mc; }),
                        lastingWindow.end());
}

void LayoutUtil::showLastingWindow() {
    // The copy is needed because removeShowWindow erases from the list inside the loop. Records
    // with isRemove set are shown once; the others stay for the next call.
    for (const auto& r : std::vector<LastingRecord>(lastingWindow)) {
        show(r.mc, r.close, whole(r.x), whole(r.y), r.isModal);
        if (r.isRemove) removeShowWindow(r.mc);
    }
}

void LayoutUtil::addNoCloseWindow(const Panel& mc) {
    if (mc) addOnce(noCloseWindow, mc);
}

// ---- layout --------------------------------------------------------------------------------------------

void LayoutUtil::layoutSpriteAtSprite(const Items& displayObjects, rt::DisplayObjectContainer* container,
                                      double gap, double y, bool isY, bool isStrechItem,
                                      rt::StringView align) {
    if (!container) return;
    requireItems(displayObjects, "layoutSpriteAtSprite");
    const double n = double(displayObjects.size());
    for (std::size_t k = 0; k < displayObjects.size(); ++k) {
        const auto& item = displayObjects[k];
        const double i = double(k);
        if (isStrechItem) item->setWidth(container->width());
        const double w = item->width(), h = item->height(), cw = container->width();
        if (!isY) {
            // With three items 100 wide, gap 10 and a container 500 wide, the free space is (500 -
            // 300 - 20) / 2 = 90, giving x 90, 200 and 310. LEFT gives 10, 120 and 230. Any other
            // value aligns to the right, with the first item outermost: 400, 290 and 180.
            if (align == CENTER)
                item->setX(i * w + i * gap + (cw - n * w - (n - 1) * gap) / 2);
            else if (align == LEFT)
                item->setX(i * w + (i + 1) * gap);
            else
                item->setX(cw - ((i + 1) * w + i * gap));
            item->setY(y);
        } else {
            // Here y is the top of the first item: with y 5, height 20 and gap 4 the items start
            // at 5, 29 and 53.
            item->setY(i * h + i * gap + y);
            item->setX((cw - w) / 2);
        }
        container->addChild(item);
    }
}

// Makes one item per data element and adds it to the given model, or to a new one. isTab matters
// only for a new model. Data that is not a list, or an empty factory, gives the model and no
// items. The items are not placed in a container here; that is left to the caller.
std::pair<LayoutUtil::ModelPtr, LayoutUtil::Items> LayoutUtil::initNewAdvancedSelectModel(
    const rt::Value& datas, const ItemClass& itemClass, ModelPtr oldSm, bool isTab) {
    ModelPtr sm = oldSm ? std::move(oldSm) : std::make_shared<AdvancedSelectModel>(isTab);
    Items items;
    if (datas.isList() && itemClass) {
        int k = 0;
        for (const auto& element : datas.asList()) {
            auto item = itemClass();
            // An element whose factory call returns null is skipped without using up a number, so
            // the indices have no holes. They start at 0 on each call, also when an old model is
            // extended.
            if (!item) continue;
            // The index is set before the data, since assigning the data may make the item redraw
            // and it can then read its index.
            if (item->hasProperty(u"index")) item->setProperty(u"index", k);
            AdvancedSelectModel::setItemData(item, element);
            items.push_back(item);
            sm->add(item);
            ++k;
        }
    }
    return {sm, items};
}

LayoutUtil::ModelPtr LayoutUtil::layoutToList(const rt::Value& datas, rt::DisplayObjectContainer* container,
                                              const ItemClass& itemClass, double gap, double y, bool isY,
                                              bool isStrechItem, rt::StringView align) {
    auto [sm, items] = initNewAdvancedSelectModel(datas, itemClass);
    layoutSpriteAtSprite(items, container, gap, y, isY, isStrechItem, align);
    return sm;
}

namespace {

// Each column is charged the item width plus half a gap. For a width of 500, margin 10, items 100
// wide and gap 20, that is 480 / 110 = 4.36, so 4 columns. The result is at least 1, which keeps
// the divisions by it valid when even one item does not fit.
int columnsFor(double containerWidth, double margin, double itemWidth, double gapH) {
    int columns = whole((containerWidth - 2 * margin) / (itemWidth + gapH / 2));
    return columns <= 0 ? 1 : columns;
}

}  // namespace

// Fills a grid column by column, from top to bottom. The width of the last item decides the number
// of columns. The caller's list is emptied, except when there is no container, where it is left as
// it was.
void LayoutUtil::flowLayout(Items& displayObjects, rt::DisplayObjectContainer* container, double gapH,
                            double gapV, double margin, bool autoWH) {
    if (displayObjects.empty() || !container) return;
    requireItems(displayObjects, "flowLayout");
    Items items = std::move(displayObjects);
    displayObjects.clear();
    const int n = int(items.size());
    const int columns = columnsFor(container->width(), margin, items.back()->width(), gapH);
    // Division rounded up: 7 items in 3 columns need (7 + 2) / 3 = 3 rows, so the columns hold 3,
    // 3 and 1 items.
    const int rows = (n + columns - 1) / columns;
    double runX = margin, runY = margin;
    std::size_t next = 0;
    for (int c = 0; c < columns && next < items.size(); ++c) {
        for (int r = 0; r < rows && next < items.size(); ++r) {
            const auto& item = items[next++];
            const double w = item->width(), h = item->height();
            double x = c * w + c * gapH + margin;
            double y = r * h + r * gapV + margin;
            // With autoWH, a single column or single row is spaced by the real sizes of the items
            // before. In one column with margin 10, gapV 5 and heights 20 and 50, the items start
            // at 10, 35 and 90. A grid with several rows and columns ignores the running totals.
            if (autoWH) {
                if (columns == 1) y = runY;
                if (rows == 1) x = runX;
                runX += w + gapH;
                runY += h + gapV;
            }
            item->setX(x);
            item->setY(y);
            container->addChild(item);
        }
    }
}

// Places items of differing widths one after another and starts a new line when the next does not
// fit. It also empties the caller's list.
void LayoutUtil::noWidthflowLayout(Items& displayObjects, rt::DisplayObjectContainer* container, double gapH,
                                   double gapV, double margin) {
    if (displayObjects.empty() || !container) return;
    requireItems(displayObjects, "noWidthflowLayout");
    Items items = std::move(displayObjects);
    displayObjects.clear();
    for (const auto& item : items) {
        if (container->numChildren() == 0) {
            item->setX(margin);
            item->setY(margin);
        } else {
            // Continues from the container's last child, whatever that is, so earlier content
            // shifts the start and repeated calls append. A new line begins below that child
            // alone, not below the tallest of its line.
            auto p = container->getChildAt(container->numChildren() - 1);
            // An exact fit stays on the line: with a container 300 wide, the last child at x 180
            // and 60 wide and gapH 10, an item 50 wide goes to x 250, while one 51 wide wraps.
            if (p->x() + p->width() + gapH + item->width() <= container->width()) {
                item->setX(p->x() + p->width() + gapH);
                item->setY(p->y());
            } else {
                item->setX(margin);
                item->setY(p->y() + p->height() + gapV);
            }
        }
        container->addChild(item);
    }
}

LayoutUtil::ModelPtr LayoutUtil::flowLayoutByDatas(const rt::Value& datas,
                                                   rt::DisplayObjectContainer* conatiner,
                                                   const ItemClass& itemClass, double gapH, double gapV,
                                                   double margin, ModelPtr oldSm, bool autoWH) {
    // Must be read before oldSm is moved away in the next statement, as it is empty after that.
    const bool append = bool(oldSm);
    auto [sm, items] = initNewAdvancedSelectModel(datas, itemClass, std::move(oldSm));
    if (!append) {
        flowLayout(items, conatiner, gapH, gapV, margin, autoWH);
        return sm;
    }
    if (items.empty() || !conatiner) return sm;
    // The grid continues in reading order after the items already there.
    const int columns = columnsFor(conatiner->width(), margin, items.front()->width(), gapH);
    // The model already contains the new items, so they are subtracted to find how many were there
    // before: 10 in the model with 3 new ones gives 7.
    const int start = int(sm->getArr().size()) - int(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const int p = start + int(i);
        const int column = p % columns, row = p / columns;
        item->setX(column * item->width() + column * gapH + margin);
        item->setY(row * item->height() + row * gapV + margin);
        conatiner->addChild(item);
    }
    return sm;
}

LayoutUtil::ModelPtr LayoutUtil::noWidthflowLayoutByDatas(const rt::Value& datas,
                                                          rt::DisplayObjectContainer* conatiner,
                                                          const ItemClass& itemClass, double gapH,
                                                          double gapV, double margin) {
    auto [sm, items] = initNewAdvancedSelectModel(datas, itemClass);
    noWidthflowLayout(items, conatiner, gapH, gapV, margin);
    return sm;
}

void LayoutUtil::reLayoutFlow(const ModelPtr& sm, rt::DisplayObjectContainer* parent) {
    if (!sm || !parent) return;
    // getArr returns a copy, so flowLayout can empty this list without touching the model.
    Items items = sm->getArr();
    // Only items that are direct children of this parent are taken off; its other children stay.
    // The new layout uses the default gaps and margin of flowLayout.
    for (const auto& item : items)
        if (item->parent() == parent) parent->removeChild(*item);
    flowLayout(items, parent);
}

// Multiplies the present scale so that the longer side becomes max and the proportions stay. An
// object of 200 by 100 with max 50 gets the factor 0.25 and becomes 50 by 25. Smaller objects are
// enlarged.
void LayoutUtil::scaleToMax(double max, rt::DisplayObject* dis) {
    if (!dis) return;
    const double longer = dis->width() > dis->height() ? dis->width() : dis->height();
    if (!(longer > 0)) return;  // nothing to measure: a factor would be infinite
    const double f = max / longer;
    dis->setScaleX(dis->scaleX() * f);
    dis->setScaleY(dis->scaleY() * f);
}

// Moves the visible top left corner, not the registration point, to the container's origin. The
// bounds are taken in the container's coordinates: an object at x 30 whose bounds begin at 18
// moves to x 12.
void LayoutUtil::putZeroPoint(const rt::DisplayObjectPtr& dis, rt::DisplayObjectContainer* con) {
    if (!dis || !con) return;
    con->addChild(dis);
    rt::Rect b = dis->getBounds(con);
    dis->setX(dis->x() - b.x);
    dis->setY(dis->y() - b.y);
}

// Fits the longer side of the object to the container's matching side times scale, keeps the
// proportions and centres the result. The object is hidden while its size and position change.
void LayoutUtil::stretch(const rt::DisplayObjectPtr& obj, rt::DisplayObjectContainer* cont, double scale,
                         bool fullBefore) {
    if (!obj || !cont) return;
    obj->setVisible(false);
    if (fullBefore) {
        // Rounds each scale away from zero to a whole number, so 0.4 becomes 1 and -1.2 becomes
        // -2. Zero stays zero.
        auto away = [](double s) { return s > 0 ? std::ceil(s) : std::floor(s); };
        obj->setScaleX(away(obj->scaleX()));
        obj->setScaleY(away(obj->scaleY()));
    }
    // Both sizes are saved before either is changed, because the ratio needs the old values. An
    // object of 200 by 100 in a container 400 wide with scale 1 becomes 400 by 200. A square takes
    // the height branch, and an object without size is not resized.
    const double w = obj->width(), h = obj->height();
    if (w > h) {
        const double nw = cont->width() * scale;
        obj->setWidth(nw);
        obj->setHeight(h * (nw / w));
    } else if (h > 0) {
        const double nh = cont->height() * scale;
        obj->setHeight(nh);
        obj->setWidth(w * (nh / h));
    }
    // The corner has to be at the origin first, because the centring below adds half the free
    // space to the current position.
    putZeroPoint(obj, cont);
    obj->setX(obj->x() + whole((cont->width() - obj->width()) / 2));
    obj->setY(obj->y() + whole((cont->height() - obj->height()) / 2));
    if (auto* c = obj->as<rt::MovieClip>()) c->gotoAndStop(1);
    obj->setVisible(true);
}

}  // namespace pelmo
