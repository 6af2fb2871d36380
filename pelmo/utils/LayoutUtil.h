// The panel layout manager. It puts panels on the root container (UIComponent::container) at a position
// or centred on the design surface (UIComponent::uiConWidth x uiConHeight), optionally over the one
// shared modal cover; wires a panel's "drag_mc", "close_btn", "min_btn" and "help_btn"; takes panels off
// again, moving the cover beneath the topmost remaining modal panel and calling each panel's close
// function once; and keeps the lists of shown, lasting and no-close panels.
//
// It also lays items out in a row, a column, a grid or a wrapping flow, optionally making them from a
// list of data and binding them to a selection model, and scales and centres single items.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "pelmo/system/util/ObjectUtil.h"
#include "pelmo/utils/AdvancedSelectModel.h"
#include "runtime/display/display_object_container.h"

namespace pelmo {

class LayoutUtil {
public:
    using Panel = rt::DisplayObjectPtr;
    using CloseFun = std::function<void()>;
    using ModelPtr = std::shared_ptr<AdvancedSelectModel>;

    static constexpr const char16_t* LEFT = u"left";
    static constexpr const char16_t* RIGHT = u"right";
    static constexpr const char16_t* CENTER = u"center";
    // The artwork class of the modal cover.
    static constexpr const char16_t* MASK_CLASS = u"pelmo.artwork.ModalMask";

    struct LastingRecord {
        Panel mc;
        bool close = true;
        bool isModal = false;
        bool isRemove = true;
        double x = 0, y = 0;
    };

    // ---- state (all static; live for the whole run) ----
    static Panel mask;
    static std::map<Panel, Panel> mark_dict;  // panel shown modal and not hidden since -> cover
    static int modalNum;
    static std::vector<Panel> escs;
    static std::vector<Panel> windows;
    static std::map<Panel, CloseFun> windowsFun;
    static std::vector<LastingRecord> lastingWindow;
    static std::vector<Panel> noCloseWindow;

    // ---- panels ----
    static bool isModal() { return modalNum > 0; }
    static void setMaskVisible(bool b = true);
    static void show(const Panel& mc, bool addCloseHandler = true, int x = 0, int y = 0, bool isModal = false,
                     bool isAcceptESC = true, CloseFun closeFun = nullptr);
    static void showCenter(const Panel& mc, bool addCloseHandler = true, int offsetX = 0, int offsetY = 0,
                           bool isModal = false, bool isAcceptESC = true, CloseFun closeFun = nullptr);
    static void hide(const Panel& mc);
    static void removeTopMC();
    static Panel getTopMC();
    static void removeAllWindow();
    static void addShowWindow(const Panel& mc, bool addCloseHandler = true, bool isModal = false,
                              bool isRemove = true);
    static void removeShowWindow(const Panel& mc);
    static void showLastingWindow();
    static void addNoCloseWindow(const Panel& mc);

    // ---- layout ----
    using Items = std::vector<rt::DisplayObjectPtr>;
    using ItemClass = ObjectUtil::ClassFactory;

    static void layoutSpriteAtSprite(const Items& displayObjects, rt::DisplayObjectContainer* container,
                                     double gap = 0, double y = 0, bool isY = false,
                                     bool isStrechItem = false, rt::StringView align = CENTER);
    static ModelPtr layoutToList(const rt::Value& datas, rt::DisplayObjectContainer* container,
                                 const ItemClass& itemClass, double gap = 0, double y = 0, bool isY = false,
                                 bool isStrechItem = false, rt::StringView align = CENTER);
    // A grid filled column by column. The list is consumed: it is empty afterwards.
    static void flowLayout(Items& displayObjects, rt::DisplayObjectContainer* container, double gapH = 5,
                           double gapV = 5, double margin = 5, bool autoWH = false);
    // A wrapping flow in reading order. The list is consumed.
    static void noWidthflowLayout(Items& displayObjects, rt::DisplayObjectContainer* container,
                                  double gapH = 5, double gapV = 5, double margin = 5);
    static ModelPtr flowLayoutByDatas(const rt::Value& datas, rt::DisplayObjectContainer* conatiner,
                                      const ItemClass& itemClass, double gapH = 5, double gapV = 5,
                                      double margin = 5, ModelPtr oldSm = nullptr, bool autoWH = false);
    static ModelPtr noWidthflowLayoutByDatas(const rt::Value& datas, rt::DisplayObjectContainer* conatiner,
                                             const ItemClass& itemClass, double gapH = 5, double gapV = 5,
                                             double margin = 5);
    static void reLayoutFlow(const ModelPtr& sm, rt::DisplayObjectContainer* parent);
    static std::pair<ModelPtr, Items> initNewAdvancedSelectModel(const rt::Value& datas,
                                                                 const ItemClass& itemClass,
                                                                 ModelPtr oldSm = nullptr,
                                                                 bool isTab = false);

    static void scaleToMax(double max, rt::DisplayObject* dis);
    static void putZeroPoint(const rt::DisplayObjectPtr& dis, rt::DisplayObjectContainer* con);
    static void stretch(const rt::DisplayObjectPtr& obj, rt::DisplayObjectContainer* cont, double scale = 1,
                        bool fullBefore = false);

private:
    static void place(const Panel& mc, bool addCloseHandler, int x, int y, bool isModal, bool isAcceptESC,
                      CloseFun closeFun, bool centred);
    static void wire(rt::DisplayObjectContainer& panel);
    static void unwire(rt::DisplayObjectContainer& panel);
};

}  // namespace pelmo
