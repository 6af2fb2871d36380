// An ordered list of display items of which at most one is selected. The model shows the selection and
// the hover on the items themselves (their `select` field, or the frames of a timeline clip: 1 normal,
// 2 selected, 3 hover or selected without the selection display, 4 disabled), wires them for clicks or
// taps, hover, press and release, can lock itself or single items, and in tab mode raises the clicked
// item above the others.
//
// It sends Event::CHANGE when the selection changes (and notification is asked for), and passes the
// items' clicks or taps (after selecting) and their presses and releases on to its own listeners.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "runtime/display/display_object.h"
#include "runtime/events/event_dispatcher.h"
#include "runtime/value/value.h"

namespace pelmo {

// What an item may add to being a display object: a redraw when its `data` is assigned, and a dispose
// that the model calls when it removes the item.
class ISelectItem {
public:
    virtual ~ISelectItem() = default;
    virtual void dataChanged() {}
    virtual void dispose() {}
};

class AdvancedSelectModel : public rt::EventDispatcher {
public:
    using Item = rt::DisplayObjectPtr;

    explicit AdvancedSelectModel(bool isTab = true);
    ~AdvancedSelectModel() override;

    bool isTab;
    bool isDisplaySelect = true;
    rt::Value data;  // a free slot for the model's owner

    void add(const Item& o);
    template <class... Items>
    void push(const Items&... items) {
        (add(items), ...);
    }
    // Adds each item, then selects index 0.
    void tabObject(const std::vector<Item>& items);

    void setSelect(const Item& o, bool dispatch = true);
    void selectFirst();
    int selectIndex() const;
    // i differing from the current index: 0..count-1 selects with a notification; -1 unmarks silently;
    // anything else does nothing.
    void setSelectIndex(int i);
    // As setSelectIndex without the differs test and without any notification.
    void setSelectIndexView(int i);
    Item getSelect() const { return selectO_; }
    rt::Value getSelectData() const;

    std::vector<Item> getArr() const { return arr_; }
    rt::Value getDatas() const;
    // Only items that have a `data` field take part; the field is compared loosely.
    Item getByField(rt::StringView key, const rt::Value& value) const;
    void removeByField(rt::StringView key, const rt::Value& value);

    void remove(const Item& o, bool isRemoveFromArray = false);
    void removeInit(const Item& o, bool isRemoveFromArray = true);
    void clear();
    void removeAdd();
    void destroy();

    void lock() { isLock_ = true; }
    void unLock() { isLock_ = false; }
    bool inLock() const { return isLock_; }
    template <class... Items>
    void lockItem(const Items&... items) {
        (lockOne(items), ...);
    }
    void unLockItem(const Item& obj);
    std::vector<Item>& lockItems() { return locks_; }

    void setSelectDisplay(bool b) { isDisplaySelect = b; }
    void setMCvisible(int index, bool value = false);
    void udpate(const Item& o);

    void eachs(const std::function<void(const Item&, int, const std::vector<Item>&)>& f) const;
    void map(const std::function<void(const Item&)>& f) const;

    void addDoubleClick(const rt::Listener& fn);
    void removeDoubleClick(const rt::Listener& fn);
    void addEvent(rt::StringView eventStr, const rt::Listener& fun);
    void removeEvent(rt::StringView eventStr, const rt::Listener& fun);

    // Gives an item its `data` record and lets an ISelectItem redraw.
    static void setItemData(const Item& item, const rt::Value& value);

private:
    void setSelectIndexView(int i, bool notify);
    void lockOne(const Item& o);
    bool isLocked(const rt::DisplayObject* o) const;
    Item itemOf(const rt::Event& e) const;
    void onClick(rt::Event& e);
    void onOver(rt::Event& e);
    void onOut(rt::Event& e);
    void passOn(const rt::Event& e);
    void raise(const Item& clicked);
    void mark(const Item& o);
    void unmark(const Item& o);

    Item selectO_;
    bool isLock_ = false;
    std::vector<Item> arr_;
    std::vector<Item> locks_;
    rt::Listener click_, over_, out_, pass_;
};

}  // namespace pelmo
