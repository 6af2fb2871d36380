/*
 * Starting values of the shared UI globals: a 640x960 design surface, with stage and container
 * null until they are assigned.
 */
#include "pelmo/UIComponent.h"

namespace pelmo {

rt::Stage* UIComponent::stage = nullptr;
rt::DisplayObjectContainer* UIComponent::container = nullptr;
std::int32_t UIComponent::uiConWidth = 640;
std::int32_t UIComponent::uiConHeight = 960;
bool UIComponent::isActivate = true;
bool UIComponent::isShowShareBtn = true;
std::int32_t UIComponent::toolTipStageWidth = 640;

}  // namespace pelmo
