/*
 * Defines the display state that windows share through static members. The design surface starts
 * at 640 by 960 units, and both display pointers start null, so code that runs before they are set
 * must check them first.
 */
#include "pelmo/UIComponent.h"

#include "pelmo/lib/util/Holders.h"

namespace pelmo {

rt::Stage* UIComponent::stage = nullptr;
rt::DisplayObjectContainer* UIComponent::container = nullptr;
std::int32_t UIComponent::uiConWidth = 640;
std::int32_t UIComponent::uiConHeight = 960;
bool UIComponent::isActivate = true;
bool UIComponent::isShowShareBtn = true;
std::int32_t UIComponent::toolTipStageWidth = 640;
// Put back as they were at load before each test (tests/support).
PELMO_KEEP(UIComponent::stage);
PELMO_KEEP(UIComponent::container);
PELMO_KEEP(UIComponent::uiConWidth);
PELMO_KEEP(UIComponent::uiConHeight);
PELMO_KEEP(UIComponent::isActivate);
PELMO_KEEP(UIComponent::isShowShareBtn);
PELMO_KEEP(UIComponent::toolTipStageWidth);

}  // namespace pelmo
