/*
 * Turns input on a list of display items into one selection. add() hooks shared listeners onto an
 * item; when one fires, itemOf() finds the item from the event's current target, and a click then
 * runs through setSelect(), raise() and passOn() in that order. The click and hover handlers check
 * the model-wide lock and the list of locked items when the event arrives, so locking needs no
 * rewiring. Removal comes in two strengths: removeInit() unwires, while remove() also detaches the
 * item and disposes it.
 */
#include "pelmo/utils/AdvancedSelectModel.h"

#include <algorithm>

#include "pelmo/system/util/ObjectUtil.h"
#include "runtime/display/mouse_event.h"
#include "runtime/display/movie_clip.h"
#include "runtime/display/stage.h"
#include "runtime/platform/platform.h"

namespace pelmo {

namespace {

rt::MovieClip* clip(const rt::DisplayObjectPtr& o) { return o ? o->as<rt::MovieClip>() : nullptr; }

// Gives 0 for a null handle or an item that is no clip, so a passed test such as frames(o) >= 2
// also means that clip(o) is not null.
int frames(const rt::DisplayObjectPtr& o) {
    auto* c = clip(o);
    return c ? c->totalFrames() : 0;
}

// Has to name every event type that add() can register, mouse and touch alike. removeInit() walks
// this whole list without asking the stage which kind is in use, so a type missing here would
// leave its listener on the item.
const char16_t* const kWired[] = {rt::MouseEvent::CLICK,      rt::MouseEvent::MOUSE_OVER,
                                  rt::MouseEvent::MOUSE_OUT,  rt::MouseEvent::MOUSE_DOWN,
                                  rt::MouseEvent::MOUSE_UP,   rt::TouchEvent::TOUCH_TAP,
                                  rt::TouchEvent::TOUCH_BEGIN};

}  // namespace

// The listeners capture this, so they must come off the items before the model goes. They are kept
// as members because removal needs the same handles that were added.
AdvancedSelectModel::AdvancedSelectModel(bool isTab) : isTab(isTab) {
    click_ = rt::listener([this](rt::Event& e) { onClick(e); });
    over_ = rt::listener([this](rt::Event& e) { onOver(e); });
    out_ = rt::listener([this](rt::Event& e) { onOut(e); });
    pass_ = rt::listener([this](rt::Event& e) { passOn(e); });
}

AdvancedSelectModel::~AdvancedSelectModel() {
    // Items can outlive the model (they stay on screen); they must not call back into it.
    for (const auto& o : arr_) removeInit(o, false);
}

void AdvancedSelectModel::add(const Item& o) {
    if (!o) return;
    arr_.push_back(o);
    if (auto* c = clip(o)) {
        c->gotoAndStop(1);
        if (isTab) {
            c->setMouseChildren(false);
            c->setButtonMode(true);
            c->setUseHandCursor(true);
        }
    }
    // Touch stages get no hover wiring; a tap shares the click listener and so selects in the same
    // way.
    if (rt::platform().stage().touchEvents()) {
        o->addEventListener(rt::TouchEvent::TOUCH_TAP, click_);
        o->addEventListener(rt::TouchEvent::TOUCH_BEGIN, pass_);
    } else {
        o->addEventListener(rt::MouseEvent::CLICK, click_);
        o->addEventListener(rt::MouseEvent::MOUSE_OVER, over_);
        o->addEventListener(rt::MouseEvent::MOUSE_OUT, out_);
        o->addEventListener(rt::MouseEvent::MOUSE_DOWN, pass_);
        o->addEventListener(rt::MouseEvent::MOUSE_UP, pass_);
    }
}

void AdvancedSelectModel::tabObject(const std::vector<Item>& items) {
    for (const auto& o : items) add(o);
    setSelectIndex(0);
}

// ---- selection -----------------------------------------------------------------------------------------

void AdvancedSelectModel::mark(const Item& o) {
    if (o->hasProperty(u"select")) {
        o->setProperty(u"select", true);
    } else if (frames(o) >= 2) {
        clip(o)->gotoAndStop(isDisplaySelect ? 2 : 3);
    }
}

void AdvancedSelectModel::unmark(const Item& o) {
    if (!o) return;
    if (o->hasProperty(u"select")) {
        o->setProperty(u"select", false);
    } else if (frames(o) >= 2) {
        clip(o)->gotoAndStop(1);
    }
}

// A null o clears the selection and still sends CHANGE if dispatch is true. selectO_ is replaced
// before the event goes out, so a listener that calls getSelect() sees the new item.
void AdvancedSelectModel::setSelect(const Item& o, bool dispatch) {
    if (o == selectO_) return;
    if (!o && !selectO_) return;
    unmark(selectO_);
    selectO_ = o;
    if (o) mark(o);
    if (dispatch) {
        rt::Event change(rt::Event::CHANGE);
        dispatchEvent(change);
    }
}

void AdvancedSelectModel::selectFirst() {
    if (!arr_.empty()) setSelect(arr_.front());
}

// Gives -1 both when nothing is selected and when the selected item is not in the list, which
// setSelect() does not check.
int AdvancedSelectModel::selectIndex() const {
    auto it = std::find(arr_.begin(), arr_.end(), selectO_);
    return selectO_ && it != arr_.end() ? int(it - arr_.begin()) : -1;
}

void AdvancedSelectModel::setSelectIndex(int i) {
    if (i == selectIndex()) return;
    setSelectIndexView(i, true);
}

void AdvancedSelectModel::setSelectIndexView(int i) { setSelectIndexView(i, false); }

void AdvancedSelectModel::setSelectIndexView(int i, bool notify) {
    if (i >= 0 && i < int(arr_.size())) {
        setSelect(arr_[std::size_t(i)], notify);
    } else if (i == -1) {
        unmark(selectO_);
        selectO_ = nullptr;
    }
}

rt::Value AdvancedSelectModel::getSelectData() const {
    return selectO_ ? selectO_->getProperty(u"data") : rt::Value();
}

rt::Value AdvancedSelectModel::getDatas() const {
    auto list = std::make_shared<rt::List>();
    for (const auto& o : arr_) list->push_back(o->getProperty(u"data"));
    return rt::Value(list);
}

// The first match in list order wins, so removeByField() takes away at most one item per call.
AdvancedSelectModel::Item AdvancedSelectModel::getByField(rt::StringView key, const rt::Value& value) const {
    for (const auto& o : arr_)
        if (o->hasProperty(u"data") && rt::looseEquals(o->getProperty(u"data").get(key), value)) return o;
    return nullptr;
}

void AdvancedSelectModel::removeByField(rt::StringView key, const rt::Value& value) {
    if (auto o = getByField(key, value)) remove(o, true);
}

// ---- removal -------------------------------------------------------------------------------------------

void AdvancedSelectModel::removeInit(const Item& o, bool isRemoveFromArray) {
    if (!o) return;
    if (isRemoveFromArray) {
        // When erasing, o must be the caller's own handle and not a reference into arr_: erase
        // shifts the elements, and o is used again below.
        auto it = std::find(arr_.begin(), arr_.end(), o);
        if (it != arr_.end()) arr_.erase(it);
    }
    for (const char16_t* type : kWired) {
        o->removeEventListener(type, click_);
        o->removeEventListener(type, over_);
        o->removeEventListener(type, out_);
        o->removeEventListener(type, pass_);
    }
}

void AdvancedSelectModel::remove(const Item& o, bool isRemoveFromArray) {
    if (!o) return;
    Item keep = o;  // o may be a reference into the list
    removeInit(keep, isRemoveFromArray);
    if (auto* p = keep->parent()) p->removeChild(*keep);
    if (auto* d = dynamic_cast<ISelectItem*>(keep.get())) d->dispose();
}

void AdvancedSelectModel::clear() {
    // Walks a copy, so the loop holds even if dispose() leads back into the model.
    for (auto o : std::vector<Item>(arr_)) remove(o, false);
    arr_.clear();
}

// Lets the items go without detaching or disposing them.
void AdvancedSelectModel::removeAdd() {
    for (const auto& o : arr_) removeInit(o, false);
    arr_.clear();
}

void AdvancedSelectModel::destroy() {
    clear();
    selectO_ = nullptr;
    arr_.clear();
    locks_.clear();
}

// ---- locking and looks -------------------------------------------------------------------------------

void AdvancedSelectModel::lockOne(const Item& o) {
    if (!o) return;
    ObjectUtil::setBtnEffect(o.get(), false);
    // The look is applied on each call but the item is listed once, so a single unLockItem()
    // undoes repeated locks.
    if (std::find(locks_.begin(), locks_.end(), o) == locks_.end()) locks_.push_back(o);
}

void AdvancedSelectModel::unLockItem(const Item& obj) {
    if (!obj) return;
    ObjectUtil::setBtnEffect(obj.get(), true);
    auto it = std::find(locks_.begin(), locks_.end(), obj);
    if (it != locks_.end()) locks_.erase(it);
}

bool AdvancedSelectModel::isLocked(const rt::DisplayObject* o) const {
    return std::any_of(locks_.begin(), locks_.end(), [o](const Item& l) { return l.get() == o; });
}

// Works through frames: true shows frame 2 and false frame 4. The selection is not changed, and an
// index outside the list is ignored.
void AdvancedSelectModel::setMCvisible(int index, bool value) {
    if (index < 0 || index >= int(arr_.size())) return;
    const Item& o = arr_[std::size_t(index)];
    if (auto* c = clip(o)) c->gotoAndStop(value ? 2 : 4);
    ObjectUtil::setMCMouseEvent(o.get(), value);
}

void AdvancedSelectModel::setItemData(const Item& item, const rt::Value& value) {
    if (!item) return;
    item->setProperty(u"data", value);
    if (auto* s = dynamic_cast<ISelectItem*>(item.get())) s->dataChanged();
}

// Assigns the item's own data again so that dataChanged() runs; data that converts to false is
// skipped.
void AdvancedSelectModel::udpate(const Item& o) {
    if (!o) return;
    rt::Value d = o->getProperty(u"data");
    if (d.toBoolean()) setItemData(o, d);
}

void AdvancedSelectModel::eachs(
    const std::function<void(const Item&, int, const std::vector<Item>&)>& f) const {
    for (std::size_t i = 0; i < arr_.size(); ++i) f(arr_[i], int(i), arr_);
}

void AdvancedSelectModel::map(const std::function<void(const Item&)>& f) const {
    for (const auto& o : arr_) f(o);
}

void AdvancedSelectModel::addDoubleClick(const rt::Listener& fn) {
    for (const auto& o : arr_) {
        if (auto* io = o->as<rt::InteractiveObject>()) io->setDoubleClickEnabled(true);
        o->addEventListener(rt::MouseEvent::DOUBLE_CLICK, fn);
    }
}

void AdvancedSelectModel::removeDoubleClick(const rt::Listener& fn) {
    for (const auto& o : arr_) {
        if (auto* io = o->as<rt::InteractiveObject>()) io->setDoubleClickEnabled(false);
        o->removeEventListener(rt::MouseEvent::DOUBLE_CLICK, fn);
    }
}

void AdvancedSelectModel::addEvent(rt::StringView eventStr, const rt::Listener& fun) {
    for (const auto& o : arr_) o->addEventListener(eventStr, fun);
}

void AdvancedSelectModel::removeEvent(rt::StringView eventStr, const rt::Listener& fun) {
    for (const auto& o : arr_) o->removeEventListener(eventStr, fun);
}

// ---- item input ----------------------------------------------------------------------------------------

AdvancedSelectModel::Item AdvancedSelectModel::itemOf(const rt::Event& e) const {
    // The current target is the object the listener sits on, so a click on something nested inside
    // an item still finds the item.
    for (const auto& o : arr_)
        if (static_cast<rt::EventDispatcher*>(o.get()) == e.currentTarget()) return o;
    return nullptr;
}

void AdvancedSelectModel::onOver(rt::Event& e) {
    Item o = itemOf(e);
    if (!o || isLock_ || isLocked(o.get()) || frames(o) < 3) return;
    // Only frame 1 moves to 3, so an item on the selected frame 2 or the disabled frame 4 keeps
    // its look under the pointer.
    if (clip(o)->currentFrame() == 1) clip(o)->gotoAndStop(3);
}

void AdvancedSelectModel::onOut(rt::Event& e) {
    Item o = itemOf(e);
    if (!o || isLock_ || isLocked(o.get()) || frames(o) < 3) return;
    if (clip(o)->currentFrame() == 3) clip(o)->gotoAndStop(1);
}

void AdvancedSelectModel::onClick(rt::Event& e) {
    Item o = itemOf(e);
    if (!o || isLock_ || isLocked(o.get())) return;
    // CHANGE goes out before the click is passed on, so click listeners can read the new
    // selection. Clicking the selected item again sends no CHANGE but is still passed on.
    setSelect(o);
    if (isTab) raise(o);
    passOn(e);
}

// The clicked item takes the highest of the items' child indices; the others keep their order below it.
void AdvancedSelectModel::raise(const Item& clicked) {
    auto* parent = clicked->parent();
    if (!parent) return;
    std::vector<int> indices;
    for (const auto& o : arr_) {
        if (o->parent() != parent) return;  // items of different parents have no common order
        indices.push_back(parent->getChildIndex(*o));
    }
    // Sorted because list order need not be stacking order. With A, B and C at indices 2, 3 and 5,
    // a click on A gives B 2, C 3 and A 5.
    std::sort(indices.begin(), indices.end());
    std::size_t next = 0;
    for (const auto& o : arr_)
        if (o != clicked) parent->setChildIndex(*o, indices[next++]);
    parent->setChildIndex(*clicked, indices.back());
}

void AdvancedSelectModel::passOn(const rt::Event& e) {
    // The concrete types are tested first, because a copy made as a plain rt::Event would lose the
    // mouse or touch fields.
    if (auto* m = dynamic_cast<const rt::MouseEvent*>(&e)) {
        rt::MouseEvent copy(*m);
        dispatchEvent(copy);
    } else if (auto* t = dynamic_cast<const rt::TouchEvent*>(&e)) {
        rt::TouchEvent copy(*t);
        dispatchEvent(copy);
    } else {
        rt::Event copy(e);
        dispatchEvent(copy);
    }
}

}  // namespace pelmo
