// Fresh state for every test, so a binary passes run whole and in any order: the class-level holders
// of Pelmo go back to their values at load before each test (a listener every unit binary carries), and
// the single services are forgotten by the fixtures that made them.
#pragma once

namespace pelmo::test {

// Every settings holder and window-kit list back to its value when the program loaded. Needs no platform;
// runs by itself before each test.
void resetHolders();

// Forgets the single services (sound items, local stores, extension adapters, the disk, the device
// lifecycle, the debug panel) and the holders with them. Call it while the platform the services were made
// on is still installed: in SetUp and TearDown of a fixture that owns a platform.
void resetServices();

}  // namespace pelmo::test
