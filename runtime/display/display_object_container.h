// A display object with ordered children (index 0 is drawn first).
#pragma once

#include <vector>

#include "runtime/display/interactive_object.h"

namespace rt {

// Raised by tree operations given a wrong argument (adding an ancestor, removing a non-child).
class ArgumentError : public Error {
public:
    explicit ArgumentError(std::string message) : Error(std::move(message), "ArgumentError") {}
};

class DisplayObjectContainer : public InteractiveObject {
public:
    ~DisplayObjectContainer() override;
    const char* className() const override { return "DisplayObjectContainer"; }

    int numChildren() const { return int(children_.size()); }
    const std::vector<DisplayObjectPtr>& children() const { return children_; }

    // Adding a child that already has a parent moves it. Sends ADDED (bubbling) to the child, then
    // ADDED_TO_STAGE to it and its whole subtree when this container is on the stage. Returns the child.
    // Throws ArgumentError for nullptr, this container or one of its ancestors; RangeError for a bad index.
    DisplayObjectPtr addChild(DisplayObjectPtr child);
    DisplayObjectPtr addChildAt(DisplayObjectPtr child, int index);
    template <class T>
    std::shared_ptr<T> addChild(std::shared_ptr<T> child) {
        addChild(DisplayObjectPtr(child));
        return child;
    }
    template <class T>
    std::shared_ptr<T> addChildAt(std::shared_ptr<T> child, int index) {
        addChildAt(DisplayObjectPtr(child), index);
        return child;
    }
    // REMOVED (bubbling) and REMOVED_FROM_STAGE (subtree) go out while the child is still in place.
    // Throws ArgumentError when `child` is not a child of this container; RangeError for a bad index.
    DisplayObjectPtr removeChild(const DisplayObject& child);
    DisplayObjectPtr removeChild(const DisplayObjectPtr& child);
    DisplayObjectPtr removeChildAt(int index);
    void removeChildren(int beginIndex = 0, int endIndex = 0x7fffffff);

    DisplayObjectPtr getChildAt(int index) const;  // RangeError when out of range
    // The first child with that name, nullptr when none.
    DisplayObjectPtr getChildByName(StringView name) const;
    template <class T>
    std::shared_ptr<T> getChildByName(StringView name) const {
        return std::dynamic_pointer_cast<T>(getChildByName(name));
    }
    int getChildIndex(const DisplayObject& child) const;  // ArgumentError when not a child
    void setChildIndex(const DisplayObject& child, int index);
    void swapChildren(const DisplayObject& a, const DisplayObject& b);
    void swapChildrenAt(int a, int b);
    // True for the container itself and anything below it.
    bool contains(const DisplayObject* obj) const;

    // When false, the children are not hit-tested separately: a hit anywhere in the subtree targets
    // this container.
    bool mouseChildren() const { return mouseChildren_; }
    void setMouseChildren(bool v) { mouseChildren_ = v; }
    bool tabChildren() const { return tabChildren_; }
    void setTabChildren(bool v) { tabChildren_ = v; }

    // Every object below this one whose drawing lies under a global point, in drawing order.
    std::vector<DisplayObjectPtr> getObjectsUnderPoint(Point global) const;

protected:
    // Places a child without the checks of addChildAt (timeline clips manage their frame children).
    void insertChild(DisplayObjectPtr child, int index);
    void detachChild(int index);

private:
    std::vector<DisplayObjectPtr> children_;
    bool mouseChildren_ = true;
    bool tabChildren_ = true;
};

}  // namespace rt
