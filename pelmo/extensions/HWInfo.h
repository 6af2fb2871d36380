// What the device is: identifiers, model, OS and CPU, and the one stable `uniqueId` chosen from them
// (at the end a random id kept in its own local store).
#pragma once

#include <array>
#include <cstdint>

#include "runtime/value/value.h"

namespace pelmo {

class HWInfo {
public:
    static constexpr const char16_t* EXTENSION_ID = u"com.zorezed.support.hwinfo";
    static constexpr const char16_t* STORE_NAME = u"com.zorezed.support.hwinfo";
    static constexpr const char16_t* STORE_KEY = u"RandomUUID";
    static constexpr const char16_t* GIVEN_ID_KEY = u"GivenUniqueId";
    static constexpr std::array<char16_t, 16> ALPHA_CHAR_CODES = {
        u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u'A', u'B', u'C', u'D', u'E', u'F'};

    rt::String imei;
    rt::String macAddress;
    rt::String udid;
    rt::String identifierForVendor;
    rt::String identifierForAdvertising;
    rt::String fakeUdid;
    rt::String model;
    rt::String os;
    rt::String osVer;
    rt::String cpuModel;
    rt::String uniqueId;

    // A new record each call; the extension context and the random id are reused.
    static HWInfo getHwInfo();
    // The `uniqueId` of the first call on this data folder, kept in the random id's store from then on:
    // the player's id. Which identifier wins can change between runs (an interface listed or not, the
    // network off), and a player must not become someone else when it does.
    static rt::String givenUniqueId();
    // The 36-character 8-4-4-4-12 upper-case hexadecimal id made from the memory in use, the time since
    // start, a random number and the clock (no version or variant bits).
    static rt::String generateRandomId();
    static void reset();  // forgets the context and the store handle (a new run; tests)

private:
    static rt::String randomId();  // the persisted one
    static rt::String query(const char16_t* functionName);
};

}  // namespace pelmo
