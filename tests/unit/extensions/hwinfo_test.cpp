// HWInfo: where each field comes from, which identifier wins, and the random id kept across runs.
#include <regex>

#include "tests/unit/store/store_fixture.h"

using pelmo::HWInfo;
using namespace store_test;

namespace {

// Sets the name and address alone; the other members keep their defaults. An empty mac makes an
// interface without an address, like "lo" in the cases below.
rt::NetworkInterface nic(const char16_t* name, const char16_t* mac) {
    rt::NetworkInterface i;
    i.name = name;
    i.hardwareAddress = mac;
    return i;
}

// The extension answers from a table; a missing entry is the extension lacking the function.
void addHwExtension(rt::sim::SimPlatform& p, std::map<rt::String, rt::Value> answers) {
    // The lambda captures the table by copy, because it is called after this function has returned
    // and its parameter is gone.
    p.extensions().add(HWInfo::EXTENSION_ID, [answers](const rt::String& fn, const rt::List&) -> rt::Value {
        auto it = answers.find(fn);
        if (it == answers.end()) throw rt::Error("no function " + rt::toUtf8(fn));
        return it->second;
    });
}

// Accepts groups of 8, 4, 4, 4 and 12 upper-case hex digits with hyphens between them, 36
// characters in all. A lower-case digit or any extra character fails.
bool isRandomIdForm(const rt::String& id) {
    static const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    return std::regex_match(rt::toUtf8(id), form);
}

// Adds nothing to Runs. TEST_F names the suite after the fixture class, so these tests get a suite
// of their own.
class HWInfoRuns : public Runs {};

TEST_F(HWInfoRuns, TheFirstNonEmptyIdentifierWinsInItsOrder) {
    struct Case {
        const char* what;
        bool ios;
        std::map<rt::String, rt::Value> answers;
        std::vector<rt::NetworkInterface> nics;
        const char16_t* uniqueId;  // nullptr: the random id
    };
    // "lo" comes first with an empty address and "wlan0" last with a filled one, so the expected
    // "AA:BB-CC" shows both that empty addresses are skipped and that the first filled one wins.
    const std::vector<rt::NetworkInterface> twoNics = {nic(u"lo", u""), nic(u"eth0", u"AA:BB-CC"),
                                                       nic(u"wlan0", u"DD")};
    // A function missing from a row throws when called, so the vendor id row also shows that
    // failing IMEI, MAC and advertising id calls are passed over one after another.
    const Case cases[] = {
        {"android: the IMEI", false, {{u"getIMEI", u"860000"}, {u"getModel", u"MI"}}, twoNics, u"860000"},
        {"android without IMEI: the first interface with an address",
         false,
         {{u"getIMEI", u""}},
         twoNics,
         u"AA:BB-CC"},
        {"a non-text answer counts as empty", false, {{u"getIMEI", 42}}, twoNics, u"AA:BB-CC"},
        {"a failing call counts as empty", false, {}, twoNics, u"AA:BB-CC"},
        {"ios: IMEI and MAC empty, the advertising id before the vendor id",
         true,
         {{u"getIMEI", u""},
          {u"getMacAddress", u""},
          {u"getIdentifierForVendor", u"VEND"},
          {u"getIdentifierForAdvertising", u"ADV"}},
         {},
         u"ADV"},
        {"ios: only the vendor id", true, {{u"getIdentifierForVendor", u"VEND"}}, {}, u"VEND"},
        {"ios: the MAC address from the extension, not the interfaces",
         true,
         {{u"getMacAddress", u"M1"}},
         twoNics,
         u"M1"},
        {"nothing at all: the random id", false, {}, {nic(u"lo", u"")}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before start(), so that no case begins with an id that an earlier case left in
        // storage.
        std::filesystem::remove_all(storage());
        auto& p = start();
        // The other rows keep the simulated device's own manufacturer and OS, so they rely on
        // those defaults not being taken for iOS.
        if (c.ios) {
            p.device().setManufacturer(u"Apple iOS");
            p.device().setOS(u"iPhone OS 7.1.2 iPhone6,1");
        }
        p.device().setInitialInterfaces(c.nics);
        addHwExtension(p, c.answers);
        HWInfo info = HWInfo::getHwInfo();
        // fakeUdid is filled only when the random id wins, and then equals uniqueId; with any real
        // identifier it stays empty.
        if (c.uniqueId) {
            EXPECT_EQ(info.uniqueId, c.uniqueId);
            EXPECT_EQ(info.fakeUdid, u"");
        } else {
            EXPECT_TRUE(isRandomIdForm(info.uniqueId)) << rt::toUtf8(info.uniqueId);
            EXPECT_EQ(info.fakeUdid, info.uniqueId);
        }
        EXPECT_EQ(info.udid, u"");
    }
}

TEST_F(HWInfoRuns, FieldsOfEachKindOfDevice) {
    struct Case {
        const char* what;
        const char16_t* manufacturer;
        const char16_t* os;
        const char16_t* expectOs;
        const char16_t* expectModel;
    };
    // On iOS the OS text is split after the version: "iPhone OS 7.1.2 iPhone6,1" gives "iPhone OS
    // 7.1.2" and "iPhone6,1". White space between the two parts is dropped, and the model runs to
    // the end of the text. If the version or the model is missing, both fields take their fixed
    // fallback texts, even when the other part could be read.
    const Case cases[] = {
        {"ios", u"Apple iOS", u"iPhone OS 7.1.2 iPhone6,1", u"iPhone OS 7.1.2", u"iPhone6,1"},
        {"ios, tabs and a long model", u"iOS", u"iPhone OS\t17.2.1  iPad13,4 (x)", u"iPhone OS\t17.2.1",
         u"iPad13,4 (x)"},
        {"ios, version alone", u"iOS", u"iPhone OS 7.1.2", u"iPhone OS(Unkonwn Version)",
         u"IOS device(Unkown Model)"},
        {"ios, version and a space", u"iOS", u"iPhone OS 7.1.2 ", u"iPhone OS(Unkonwn Version)",
         u"IOS device(Unkown Model)"},
        {"ios, no version", u"iOS", u"iPhone OS x iPhone6,1", u"iPhone OS(Unkonwn Version)",
         u"IOS device(Unkown Model)"},
        {"ios, another prefix", u"iOS", u"iPad OS 7 x", u"iPhone OS(Unkonwn Version)",
         u"IOS device(Unkown Model)"},
        {"elsewhere: the whole description, the model from the extension", u"Android Linux", u"Linux 4.4",
         u"Linux 4.4", u"MI 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& p = start();
        p.device().setManufacturer(c.manufacturer);
        p.device().setOS(c.os);
        p.device().setVersion(u"AND 50,0");
        p.device().setCpuArchitecture(u"ARM");
        // Every row gets the same answers, so the iOS rows also show that the model "MI 8" from
        // the extension is not used there.
        addHwExtension(p, {{u"getIMEI", u"1"}, {u"getModel", u"MI 8"}});
        HWInfo info = HWInfo::getHwInfo();
        EXPECT_EQ(info.os, c.expectOs);
        EXPECT_EQ(info.model, c.expectModel);
        EXPECT_EQ(info.osVer, u"AND 50,0");
        EXPECT_EQ(info.cpuModel, u"ARM");
        EXPECT_EQ(info.imei, u"1");
    }
}

TEST_F(HWInfoRuns, WithoutInterfaceListsTheMacStaysEmptyAndALineIsLogged) {
    auto& p = start();
    p.device().setNetworkInfoSupported(false);
    HWInfo info = HWInfo::getHwInfo();
    EXPECT_EQ(info.macAddress, u"");
    EXPECT_TRUE(p.logContains("network information is not supported"));
    // With no extension and no interface list, neither an IMEI nor a MAC address can win, which
    // leaves the random id.
    EXPECT_FALSE(p.extensions().has(HWInfo::EXTENSION_ID));
    EXPECT_TRUE(isRandomIdForm(info.uniqueId));
}

TEST_F(HWInfoRuns, TheRandomIdIsTheSameWithinARunAndAcrossRunsEvenAfterAKill) {
    auto& p = start();
    p.device().setInitialInterfaces({});
    rt::String first = HWInfo::getHwInfo().uniqueId;
    EXPECT_EQ(HWInfo::getHwInfo().uniqueId, first);
    EXPECT_EQ(p.extensions().requested().size(), 1u) << "the context is asked for once";
    kill();
    // Read after kill(), so the id must have been written while the run was still going.
    EXPECT_EQ(stored(HWInfo::STORE_NAME), "{\"RandomUUID\":\"" + rt::toUtf8(first) + "\"}");
    // The list is emptied again after each start(), since an interface with an address would win
    // over the random id.
    start().device().setInitialInterfaces({});
    EXPECT_EQ(HWInfo::getHwInfo().uniqueId, first);
    closeNormally();
    start().device().setInitialInterfaces({});
    EXPECT_EQ(HWInfo::getHwInfo().uniqueId, first);
    EXPECT_EQ(stored(), "{}") << "kept apart from the application's store";
}

// The player's id is the first run's uniqueId, whatever wins in later runs on the same storage.
TEST_F(HWInfoRuns, TheGivenIdStaysWhenTheWinningIdentifierChanges) {
    using Nics = std::vector<rt::NetworkInterface>;
    const Nics none, first = {nic(u"eth0", u"AA:BB")}, other = {nic(u"wlan0", u"CC:DD")};
    // The first sequence yields AA:BB, a random id, CC:DD and AA:BB as uniqueId while the given id
    // stays AA:BB. In the second the given id is the random one and stays so when real addresses
    // appear.
    const std::vector<std::vector<Nics>> sequences = {{first, none, other, first}, {none, first, other}};
    for (const auto& runs : sequences) {
        std::filesystem::remove_all(storage());
        rt::String given;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            SCOPED_TRACE("run " + std::to_string(k) + " of a sequence starting with " +
                         (runs[0].empty() ? "no interface" : "an interface"));
            start().device().setInitialInterfaces(runs[k]);
            const rt::String now = HWInfo::getHwInfo().uniqueId;
            // Without an interface the expected value comes from a second call, which works
            // because the random id does not change within a run.
            EXPECT_EQ(now, runs[k].empty() ? HWInfo::getHwInfo().fakeUdid : runs[k][0].hardwareAddress)
                << "the record still tells the device as it is";
            if (k == 0) given = now;
            EXPECT_EQ(HWInfo::givenUniqueId(), given);
            kill();  // kept at once, not at a normal close
        }
    }
}

TEST_F(HWInfoRuns, RandomIdsHaveTheirFormAndDiffer) {
    auto& p = start();
    std::set<rt::String> seen;
    for (int i = 0; i < 200; ++i) {
        // Moves the clock on, so that no two ids are made at the same instant.
        p.clock().advance(7);
        rt::String id = HWInfo::generateRandomId();
        ASSERT_TRUE(isRandomIdForm(id)) << rt::toUtf8(id);
        seen.insert(id);
    }
    // The set drops duplicates, so 200 entries mean that all the ids differ.
    EXPECT_EQ(seen.size(), 200u);
}

TEST_F(HWInfoRuns, TheRandomIdsBytesComeFromMemoryUptimeClockAndARandomFraction) {
    auto& p = start();
    // The part above 32 bits must not show in the id.
    p.clock().setNow(0x100000000 + 0x0000FF00);  // low 32 bits of the clock: r = 0xFF00
    p.device().setTotalMemory(0x12345678);
    p.clock().advance(0x10);  // r = 0xFF10, uptime 0x10
    rt::String id = HWInfo::generateRandomId();
    EXPECT_EQ(rt::toUtf8(id.substr(0, 13)), "1234A968-0000");  // 0x12345678 ^ 0xFF10, 0x10 ^ 0xFF10
    // The uptime word 0x10 ^ 0xFF10 = 0x0000FF00 spans two groups: "0000" is the second and "FF00"
    // the third.
    EXPECT_EQ(rt::toUtf8(id.substr(14, 4)), "FF00");
    // Bytes 8..15: a double in [0, 0xFF10): sign 0, exponent at most that of 0xFF10.
    unsigned high = std::stoul(rt::toUtf8(id.substr(19, 4)), nullptr, 16);
    // 0xFF10 is 65296, about 1.99 * 2^15, so as a double it starts with 0x40EF: exponent 1023 + 15
    // = 0x40E, then the first mantissa digit F. A smaller non-negative double cannot start higher,
    // and a set sign bit would give at least 0x8000.
    EXPECT_LE(high, 0x40EFu);
}

}  // namespace
