// Configuration documents shared by the GameConfig and ClientConfig tests.
#pragma once

#include <string>

namespace settings_test {

// Every section filled. The client's first three elements are read by position, so a comment and
// text before them must not count.
inline const std::string kFullConfig = R"(<?xml version="1.0" encoding="utf-8"?>
<config>
  <client>
    <!-- switches -->
    <debug isDebug="true" isTrace="true"/>
    <ver version="1.2.3" codeVersion="7.5" isCloseVersion="true"/>
    <site link="http://game.test/"/>
    <info src="info.html"/>
    <bbs src="bbs.html"/>
    <notify src="notify.html"/>
    <bulletin src="公告.html"/>
    <qqShow src="http://show.test/" isuse="1"/>
  </client>
  <servers><group><server platform="3" defaultID="12345"/></group></servers>
  <resource>
    <file url="http://cdn.test/"/>
    <staticData url="http://static.test/"/>
    <other><sound src="sound.pkg" version="9"/></other>
    <uis><Font src="font.pkg" version="3" v="4"/><Help src="help.pkg" version="5" v="6"/></uis>
    <request><Font src="font_req.pkg" version="8"/></request>
    <ui><h_boss src="boss.pkg" v="2"/></ui>
  </resource>
  <gatway url="gw1"/>
  <gatway url="gw2"/>
  <pic url="http://pic.test/"/>
</config>)";

// A document whose client and gatway sections are complete, with `server` and `extra` to vary.
inline std::string minimalConfig(const std::string& server, const std::string& extra = "") {
    return "<c><client><a/><b/><d/></client>" + server + "<resource><file url=\"F/\"/></resource>" + extra +
           "<gatway url=\"g\"/></c>";
}

}  // namespace settings_test
