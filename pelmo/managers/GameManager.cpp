/*
 * Gives the display globals their load-time values: no stage or container yet, and the design
 * size.
 */
#include "pelmo/managers/GameManager.h"

namespace pelmo {

rt::Stage* GameManager::stage = nullptr;
rt::DisplayObjectContainer* GameManager::container = nullptr;
std::int32_t GameManager::uiConWidth = 640;
std::int32_t GameManager::uiConHeight = 960;
bool GameManager::isActivate = true;

}  // namespace pelmo
