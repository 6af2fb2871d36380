#include "pelmo/managers/GameManager.h"

#include "pelmo/lib/util/Holders.h"

namespace pelmo {

rt::Stage* GameManager::stage = nullptr;
rt::DisplayObjectContainer* GameManager::container = nullptr;
std::int32_t GameManager::uiConWidth = 640;
std::int32_t GameManager::uiConHeight = 960;
bool GameManager::isActivate = true;
// Put back as they were at load before each test (tests/support).
PELMO_KEEP(GameManager::stage);
PELMO_KEEP(GameManager::container);
PELMO_KEEP(GameManager::uiConWidth);
PELMO_KEEP(GameManager::uiConHeight);
PELMO_KEEP(GameManager::isActivate);

}  // namespace pelmo
