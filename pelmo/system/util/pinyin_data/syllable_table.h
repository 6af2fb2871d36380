// The syllable start table of PinyinUtil: for each toneless syllable ("v" stands for u-umlaut), the GB2312
// code of the first level-1 character that GB2312 files under it. GB2312 orders its 3755 level-1 hanzi by
// reading, so a character's syllable is the one of the greatest start code not above its own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelmo::pinyin_data {

// One step of a range table. An entry covers the codes from its own up to just below the next
// entry's, and the last one covers the rest of the level-1 range. So {0xB0A3, "ai"} stands for
// 0xB0A3 to 0xB0AF, because "an" starts at 0xB0B0. PinyinUtil.cpp searches these ranges at compile
// time, once per level-1 character, and at run time only reads the stored entry number and appends
// the syllable. Both members must therefore stay usable in constant expressions.
struct SyllableStart {
    // The two GB2312 bytes as one number, lead byte high, so plain integer comparison follows the
    // character set's order even across a change of lead byte: "bao" starts at 0xB0FA and runs on
    // until "bei" starts at 0xB1AD. The codes must rise strictly from entry to entry, or the
    // binary search lands on the wrong syllable. The first must equal kLevel1First, because the
    // search never compares entry 0; it simply falls back to it when every probed code is greater.
    std::uint16_t code;
    // Holds only the letters; toPinyin writes the separating space before appending them. The view
    // refers to a string literal, which lives as long as the program, so nothing owns or frees it.
    // Entries follow their codes and not their spelling: "lv" stands between "lu" and "luan", and
    // "nv" between "nu" and "nuan", so sorting the table alphabetically would break the lookup.
    // The "v" appears only in those two syllables; "lue" and "nue" are written with a plain "u",
    // and sorted names depend on these exact spellings.
    std::u16string_view syllable;
};

// Has to match the number of entries exactly. One initializer too many does not compile, but one
// too few does: the array is then padded with code 0 and an empty syllable, which breaks the
// ascending order and can draw the highest codes to an entry without letters. It is also the
// search's exclusive upper bound. For 0xB0A2 the bound shrinks from 396 to 1, entry 0 ("a") is
// left, and 1 is stored, since 0 means no syllable. Stored numbers thus reach 396, too many for
// eight bits.
inline constexpr std::size_t kSyllableCount = 396;

// clang-format off
inline constexpr SyllableStart kSyllableStarts[kSyllableCount] = {
    {0xB0A1, u"a"}, {0xB0A3, u"ai"}, {0xB0B0, u"an"}, {0xB0B9, u"ang"}, {0xB0BC, u"ao"}, {0xB0C5, u"ba"},
    {0xB0D7, u"bai"}, {0xB0DF, u"ban"}, {0xB0EE, u"bang"}, {0xB0FA, u"bao"}, {0xB1AD, u"bei"},
    {0xB1BC, u"ben"}, {0xB1C0, u"beng"}, {0xB1C6, u"bi"}, {0xB1DE, u"bian"}, {0xB1EA, u"biao"},
    {0xB1EE, u"bie"}, {0xB1F2, u"bin"}, {0xB1F8, u"bing"}, {0xB2A3, u"bo"}, {0xB2B8, u"bu"},
    {0xB2C1, u"ca"}, {0xB2C2, u"cai"}, {0xB2CD, u"can"}, {0xB2D4, u"cang"}, {0xB2D9, u"cao"},
    {0xB2DE, u"ce"}, {0xB2E3, u"ceng"}, {0xB2E5, u"cha"}, {0xB2F0, u"chai"}, {0xB2F3, u"chan"},
    {0xB2FD, u"chang"}, {0xB3AC, u"chao"}, {0xB3B5, u"che"}, {0xB3BB, u"chen"}, {0xB3C5, u"cheng"},
    {0xB3D4, u"chi"}, {0xB3E4, u"chong"}, {0xB3E9, u"chou"}, {0xB3F5, u"chu"}, {0xB4A7, u"chuai"},
    {0xB4A8, u"chuan"}, {0xB4AF, u"chuang"}, {0xB4B5, u"chui"}, {0xB4BA, u"chun"}, {0xB4C1, u"chuo"},
    {0xB4C3, u"ci"}, {0xB4CF, u"cong"}, {0xB4D5, u"cou"}, {0xB4D6, u"cu"}, {0xB4DA, u"cuan"},
    {0xB4DD, u"cui"}, {0xB4E5, u"cun"}, {0xB4E8, u"cuo"}, {0xB4EE, u"da"}, {0xB4F4, u"dai"},
    {0xB5A2, u"dan"}, {0xB5B1, u"dang"}, {0xB5B6, u"dao"}, {0xB5C2, u"de"}, {0xB5C5, u"deng"},
    {0xB5CC, u"di"}, {0xB5DF, u"dian"}, {0xB5EF, u"diao"}, {0xB5F8, u"die"}, {0xB6A1, u"ding"},
    {0xB6AA, u"diu"}, {0xB6AB, u"dong"}, {0xB6B5, u"dou"}, {0xB6BC, u"du"}, {0xB6CB, u"duan"},
    {0xB6D1, u"dui"}, {0xB6D5, u"dun"}, {0xB6DE, u"duo"}, {0xB6EA, u"e"}, {0xB6F7, u"en"}, {0xB6F8, u"er"},
    {0xB7A2, u"fa"}, {0xB7AA, u"fan"}, {0xB7BB, u"fang"}, {0xB7C6, u"fei"}, {0xB7D2, u"fen"},
    {0xB7E1, u"feng"}, {0xB7F0, u"fo"}, {0xB7F1, u"fou"}, {0xB7F2, u"fu"}, {0xB8C1, u"ga"},
    {0xB8C3, u"gai"}, {0xB8C9, u"gan"}, {0xB8D4, u"gang"}, {0xB8DD, u"gao"}, {0xB8E7, u"ge"},
    {0xB8F8, u"gei"}, {0xB8F9, u"gen"}, {0xB8FB, u"geng"}, {0xB9A4, u"gong"}, {0xB9B3, u"gou"},
    {0xB9BC, u"gu"}, {0xB9CE, u"gua"}, {0xB9D4, u"guai"}, {0xB9D7, u"guan"}, {0xB9E2, u"guang"},
    {0xB9E5, u"gui"}, {0xB9F5, u"gun"}, {0xB9F8, u"guo"}, {0xB9FE, u"ha"}, {0xBAA1, u"hai"},
    {0xBAA8, u"han"}, {0xBABB, u"hang"}, {0xBABE, u"hao"}, {0xBAC7, u"he"}, {0xBAD9, u"hei"},
    {0xBADB, u"hen"}, {0xBADF, u"heng"}, {0xBAE4, u"hong"}, {0xBAED, u"hou"}, {0xBAF4, u"hu"},
    {0xBBA8, u"hua"}, {0xBBB1, u"huai"}, {0xBBB6, u"huan"}, {0xBBC4, u"huang"}, {0xBBD2, u"hui"},
    {0xBBE7, u"hun"}, {0xBBED, u"huo"}, {0xBBF7, u"ji"}, {0xBCCE, u"jia"}, {0xBCDF, u"jian"},
    {0xBDA9, u"jiang"}, {0xBDB6, u"jiao"}, {0xBDD2, u"jie"}, {0xBDED, u"jin"}, {0xBEA3, u"jing"},
    {0xBEBC, u"jiong"}, {0xBEBE, u"jiu"}, {0xBECF, u"ju"}, {0xBEE8, u"juan"}, {0xBEEF, u"jue"},
    {0xBEF9, u"jun"}, {0xBFA6, u"ka"}, {0xBFAA, u"kai"}, {0xBFAF, u"kan"}, {0xBFB5, u"kang"},
    {0xBFBC, u"kao"}, {0xBFC0, u"ke"}, {0xBFCF, u"ken"}, {0xBFD3, u"keng"}, {0xBFD5, u"kong"},
    {0xBFD9, u"kou"}, {0xBFDD, u"ku"}, {0xBFE4, u"kua"}, {0xBFE9, u"kuai"}, {0xBFED, u"kuan"},
    {0xBFEF, u"kuang"}, {0xBFF7, u"kui"}, {0xC0A4, u"kun"}, {0xC0A8, u"kuo"}, {0xC0AC, u"la"},
    {0xC0B3, u"lai"}, {0xC0B6, u"lan"}, {0xC0C5, u"lang"}, {0xC0CC, u"lao"}, {0xC0D5, u"le"},
    {0xC0D7, u"lei"}, {0xC0E2, u"leng"}, {0xC0E5, u"li"}, {0xC1A9, u"lia"}, {0xC1AA, u"lian"},
    {0xC1B8, u"liang"}, {0xC1C3, u"liao"}, {0xC1D0, u"lie"}, {0xC1D5, u"lin"}, {0xC1E1, u"ling"},
    {0xC1EF, u"liu"}, {0xC1FA, u"long"}, {0xC2A5, u"lou"}, {0xC2AB, u"lu"}, {0xC2BF, u"lv"},
    {0xC2CD, u"luan"}, {0xC2D3, u"lue"}, {0xC2D5, u"lun"}, {0xC2DC, u"luo"}, {0xC2E8, u"ma"},
    {0xC2F1, u"mai"}, {0xC2F7, u"man"}, {0xC3A2, u"mang"}, {0xC3A8, u"mao"}, {0xC3B4, u"me"},
    {0xC3B5, u"mei"}, {0xC3C5, u"men"}, {0xC3C8, u"meng"}, {0xC3D0, u"mi"}, {0xC3DE, u"mian"},
    {0xC3E7, u"miao"}, {0xC3EF, u"mie"}, {0xC3F1, u"min"}, {0xC3F7, u"ming"}, {0xC3FD, u"miu"},
    {0xC3FE, u"mo"}, {0xC4B1, u"mou"}, {0xC4B4, u"mu"}, {0xC4C3, u"na"}, {0xC4CA, u"nai"}, {0xC4CF, u"nan"},
    {0xC4D2, u"nang"}, {0xC4D3, u"nao"}, {0xC4D8, u"ne"}, {0xC4D9, u"nei"}, {0xC4DB, u"nen"},
    {0xC4DC, u"neng"}, {0xC4DD, u"ni"}, {0xC4E8, u"nian"}, {0xC4EF, u"niang"}, {0xC4F1, u"niao"},
    {0xC4F3, u"nie"}, {0xC4FA, u"nin"}, {0xC4FB, u"ning"}, {0xC5A3, u"niu"}, {0xC5A7, u"nong"},
    {0xC5AB, u"nu"}, {0xC5AE, u"nv"}, {0xC5AF, u"nuan"}, {0xC5B0, u"nue"}, {0xC5B2, u"nuo"}, {0xC5B6, u"o"},
    {0xC5B7, u"ou"}, {0xC5BE, u"pa"}, {0xC5C4, u"pai"}, {0xC5CA, u"pan"}, {0xC5D2, u"pang"},
    {0xC5D7, u"pao"}, {0xC5DE, u"pei"}, {0xC5E7, u"pen"}, {0xC5E9, u"peng"}, {0xC5F7, u"pi"},
    {0xC6AA, u"pian"}, {0xC6AE, u"piao"}, {0xC6B2, u"pie"}, {0xC6B4, u"pin"}, {0xC6B9, u"ping"},
    {0xC6C2, u"po"}, {0xC6CB, u"pu"}, {0xC6DA, u"qi"}, {0xC6FE, u"qia"}, {0xC7A3, u"qian"},
    {0xC7B9, u"qiang"}, {0xC7C1, u"qiao"}, {0xC7D0, u"qie"}, {0xC7D5, u"qin"}, {0xC7E0, u"qing"},
    {0xC7ED, u"qiong"}, {0xC7EF, u"qiu"}, {0xC7F7, u"qu"}, {0xC8A6, u"quan"}, {0xC8B1, u"que"},
    {0xC8B9, u"qun"}, {0xC8BB, u"ran"}, {0xC8BF, u"rang"}, {0xC8C4, u"rao"}, {0xC8C7, u"re"},
    {0xC8C9, u"ren"}, {0xC8D3, u"reng"}, {0xC8D5, u"ri"}, {0xC8D6, u"rong"}, {0xC8E0, u"rou"},
    {0xC8E3, u"ru"}, {0xC8ED, u"ruan"}, {0xC8EF, u"rui"}, {0xC8F2, u"run"}, {0xC8F4, u"ruo"},
    {0xC8F6, u"sa"}, {0xC8F9, u"sai"}, {0xC8FD, u"san"}, {0xC9A3, u"sang"}, {0xC9A6, u"sao"},
    {0xC9AA, u"se"}, {0xC9AD, u"sen"}, {0xC9AE, u"seng"}, {0xC9AF, u"sha"}, {0xC9B8, u"shai"},
    {0xC9BA, u"shan"}, {0xC9CA, u"shang"}, {0xC9D2, u"shao"}, {0xC9DD, u"she"}, {0xC9E9, u"shen"},
    {0xC9F9, u"sheng"}, {0xCAA6, u"shi"}, {0xCAD5, u"shou"}, {0xCADF, u"shu"}, {0xCBA2, u"shua"},
    {0xCBA4, u"shuai"}, {0xCBA8, u"shuan"}, {0xCBAA, u"shuang"}, {0xCBAD, u"shui"}, {0xCBB1, u"shun"},
    {0xCBB5, u"shuo"}, {0xCBB9, u"si"}, {0xCBC9, u"song"}, {0xCBD1, u"sou"}, {0xCBD4, u"su"},
    {0xCBE1, u"suan"}, {0xCBE4, u"sui"}, {0xCBEF, u"sun"}, {0xCBF2, u"suo"}, {0xCBFA, u"ta"},
    {0xCCA5, u"tai"}, {0xCCAE, u"tan"}, {0xCCC0, u"tang"}, {0xCCCD, u"tao"}, {0xCCD8, u"te"},
    {0xCCD9, u"teng"}, {0xCCDD, u"ti"}, {0xCCEC, u"tian"}, {0xCCF4, u"tiao"}, {0xCCF9, u"tie"},
    {0xCCFC, u"ting"}, {0xCDA8, u"tong"}, {0xCDB5, u"tou"}, {0xCDB9, u"tu"}, {0xCDC4, u"tuan"},
    {0xCDC6, u"tui"}, {0xCDCC, u"tun"}, {0xCDCF, u"tuo"}, {0xCDDA, u"wa"}, {0xCDE1, u"wai"},
    {0xCDE3, u"wan"}, {0xCDF4, u"wang"}, {0xCDFE, u"wei"}, {0xCEC1, u"wen"}, {0xCECB, u"weng"},
    {0xCECE, u"wo"}, {0xCED7, u"wu"}, {0xCEF4, u"xi"}, {0xCFB9, u"xia"}, {0xCFC6, u"xian"},
    {0xCFE0, u"xiang"}, {0xCFF4, u"xiao"}, {0xD0A8, u"xie"}, {0xD0BD, u"xin"}, {0xD0C7, u"xing"},
    {0xD0D6, u"xiong"}, {0xD0DD, u"xiu"}, {0xD0E6, u"xu"}, {0xD0F9, u"xuan"}, {0xD1A5, u"xue"},
    {0xD1AB, u"xun"}, {0xD1B9, u"ya"}, {0xD1C9, u"yan"}, {0xD1EA, u"yang"}, {0xD1FB, u"yao"},
    {0xD2AC, u"ye"}, {0xD2BB, u"yi"}, {0xD2F0, u"yin"}, {0xD3A2, u"ying"}, {0xD3B4, u"yo"},
    {0xD3B5, u"yong"}, {0xD3C4, u"you"}, {0xD3D9, u"yu"}, {0xD4A7, u"yuan"}, {0xD4BB, u"yue"},
    {0xD4C5, u"yun"}, {0xD4D1, u"za"}, {0xD4D4, u"zai"}, {0xD4DB, u"zan"}, {0xD4DF, u"zang"},
    {0xD4E2, u"zao"}, {0xD4F0, u"ze"}, {0xD4F4, u"zei"}, {0xD4F5, u"zen"}, {0xD4F6, u"zeng"},
    {0xD4FA, u"zha"}, {0xD5AA, u"zhai"}, {0xD5B0, u"zhan"}, {0xD5C1, u"zhang"}, {0xD5D0, u"zhao"},
    {0xD5DA, u"zhe"}, {0xD5E4, u"zhen"}, {0xD5F4, u"zheng"}, {0xD6A5, u"zhi"}, {0xD6D0, u"zhong"},
    {0xD6DB, u"zhou"}, {0xD6E9, u"zhu"}, {0xD7A5, u"zhua"}, {0xD7A7, u"zhuai"}, {0xD7A8, u"zhuan"},
    {0xD7AE, u"zhuang"}, {0xD7B5, u"zhui"}, {0xD7BB, u"zhun"}, {0xD7BD, u"zhuo"}, {0xD7C8, u"zi"},
    {0xD7D7, u"zong"}, {0xD7DE, u"zou"}, {0xD7E2, u"zu"}, {0xD7EA, u"zuan"}, {0xD7EC, u"zui"},
    {0xD7F0, u"zun"}, {0xD7F2, u"zuo"},
};
// clang-format on

}  // namespace pelmo::pinyin_data
