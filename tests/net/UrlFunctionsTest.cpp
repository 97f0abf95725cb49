// Splitting, host extraction and resolution of download URLs.
#include <gtest/gtest.h>

#include <locale>
#include <optional>
#include <string>

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <boost/regex.hpp>

#include "core/TextUnits.h"
#include "net/UrlFunctions.h"

namespace pullbay::net {
namespace {

struct ParseRow {
    const wchar_t* strUrl;
    std::optional<UrlComponents> expected;  // nothing: does not parse
};

UrlComponents Parts(const wchar_t* strHost, const wchar_t* strPath, std::uint16_t uintPort,
                    std::int32_t intScheme)
{
    return UrlComponents{strHost, strPath, uintPort, intScheme};
}

TEST(UrlFunctionsTest, ParseUrlSplitsHttpAndHttpsUrls)
{
    const ParseRow table[] = {
        {L"HTTP://Example.com:8080/a/b.zip?x=1&y=2#frag",
         Parts(L"Example.com", L"/a/b.zip?x=1&y=2#frag", 8080, kSchemeHttp)},
        {L"https://host", Parts(L"host", L"", 443, kSchemeHttps)},
        {L"hTtP://host/", Parts(L"host", L"/", 80, kSchemeHttp)},
        {L"http://:81/x", Parts(L"", L"/x", 81, kSchemeHttp)},
        {L"http://", Parts(L"", L"", 80, kSchemeHttp)},
        {L"https://h:65535//a//b", Parts(L"h", L"//a//b", 65535, kSchemeHttps)},
        {L"http://h:0080/", Parts(L"h", L"/", 80, kSchemeHttp)},
        {L"http://b\u00FCcher.example/\u00E4 b",
         Parts(L"b\u00FCcher.example", L"/\u00E4 b", 80, kSchemeHttp)},
        {L"http://user:secret@host/file.zip", std::nullopt},
        {L"http://files.example.com@127.0.0.1/list.txt", std::nullopt},
        {L"http://@host/", std::nullopt},
        {L"http://host/a@b?c@d", Parts(L"host", L"/a@b?c@d", 80, kSchemeHttp)},
        {L"http://[::1]:8080/a", Parts(L"[::1]", L"/a", 8080, kSchemeHttp)},
        {L"https://[2001:DB8::7]", Parts(L"[2001:DB8::7]", L"", 443, kSchemeHttps)},
        {L"http://[::ffff:127.0.0.1]/", Parts(L"[::ffff:127.0.0.1]", L"/", 80, kSchemeHttp)},
        {L"http://[::1/a", std::nullopt},
        {L"http://[::1]x/", std::nullopt},
        {L"http://[]/", std::nullopt},
        {L"http://[127.0.0.1]/", std::nullopt},
        {L"http://[::1%25lo]/", std::nullopt},
        {L"http://[::1]@evil/", std::nullopt},
        {L"ftp://host/file.zip", std::nullopt},
        {L"http:/host/file.zip", std::nullopt},
        {L" http://host/", std::nullopt},
        {L"http://host:/x", std::nullopt},
        {L"http://host:8o/x", std::nullopt},
        {L"photos/a.jpg", std::nullopt},
        {L"", std::nullopt},
    };
    for (const ParseRow& row : table) {
        SCOPED_TRACE(core::ToUtf8(row.strUrl));
        UrlComponents out{L"old host", L"/old", 7, 99};
        const bool parsed = ParseUrl(row.strUrl, out);
        ASSERT_EQ(parsed, row.expected.has_value());
        const UrlComponents expected =
            row.expected.value_or(UrlComponents{L"old host", L"/old", 7, 99});
        EXPECT_EQ(out.host, expected.host);
        EXPECT_EQ(out.path, expected.path);
        EXPECT_EQ(out.port, expected.port);
        EXPECT_EQ(out.scheme, expected.scheme);
    }
    UrlComponents out;
    EXPECT_FALSE(ParseUrl(nullptr, out));
}

TEST(UrlFunctionsTest, PortBeyondSixteenBitsThrowsAndLeavesTheOutputAlone)
{
    for (const wchar_t* strUrl :
         {L"http://h:65536/x", L"https://h:99999999999", L"http://h:000065536"}) {
        SCOPED_TRACE(core::ToUtf8(strUrl));
        UrlComponents out{L"old host", L"/old", 7, 99};
        EXPECT_THROW(ParseUrl(strUrl, out), boost::bad_lexical_cast);
        EXPECT_EQ(out.host, L"old host");
        EXPECT_EQ(out.path, L"/old");
        EXPECT_EQ(out.port, 7);
        EXPECT_EQ(out.scheme, 99);
    }
}

TEST(UrlFunctionsTest, GetHostIsEmptyUnlessTheUrlMatches)
{
    EXPECT_EQ(GetHost(L"https://Files.Example:444/a?b"), L"Files.Example");
    EXPECT_EQ(GetHost(L"http://:81/x"), L"");
    EXPECT_EQ(GetHost(L"c:/downloads/a.zip"), L"");
    EXPECT_EQ(GetHost(L"http://user:pw@host/"), L"");
    // The text before an "@" is never taken for the server.
    EXPECT_EQ(GetHost(L"http://files.example.com@127.0.0.1/list.txt"), L"");
    EXPECT_EQ(GetHost(L"http://[::1]:8080/a"), L"[::1]");
    // An absolute URL stays recognisable even with a port out of range.
    EXPECT_EQ(GetHost(L"http://host:70000/a"), L"host");
}

TEST(UrlFunctionsTest, OriginIsSchemeHostAndPortWithCaseAndDefaultPortsNormalised)
{
    EXPECT_EQ(GetOrigin(L"HTTP://Files.Example.COM/a?b"), L"http://files.example.com:80");
    EXPECT_EQ(GetOrigin(L"http://files.example.com:80/x"), L"http://files.example.com:80");
    EXPECT_EQ(GetOrigin(L"https://h"), L"https://h:443");
    EXPECT_EQ(GetOrigin(L"https://h:0443/"), L"https://h:443");
    EXPECT_EQ(GetOrigin(L"http://h:443/"), L"http://h:443");
    EXPECT_EQ(GetOrigin(L"http://[::1]:8080/a"), L"http://[::1]:8080");
    for (const wchar_t* strUrl : {L"", L"file:///home/u/page.html", L"http:///x",
                                  L"http://h:70000/", L"http://user@h/", L"page.html"}) {
        EXPECT_EQ(GetOrigin(strUrl), L"") << core::ToUtf8(strUrl);
    }
}

TEST(UrlFunctionsTest, ResolveUrlCombinesListAddressAndEntry)
{
    const struct {
        const wchar_t* strBase;
        const wchar_t* strReference;
        const wchar_t* strExpected;
    } table[] = {
        {L"http://host:81/d/", L"/x/y.zip", L"http://host:81/x/y.zip"},
        {L"http://host:81/d/", L"y.zip", L"http://host:81/d/y.zip"},
        {L"http://host/d", L"y.zip", L"http://host/d/y.zip"},
        {L"http://host", L"y.zip", L"http://host/y.zip"},
        {L"http://host", L"/y.zip", L"http://host/y.zip"},
        {L"http://", L"/x/y.zip", L"http:///x/y.zip"},
        {L"c:/folder/", L"a.zip", L"c:/folder/a.zip"},
        {L"folder", L"/a.zip", L"folder/a.zip"},
        {L"http://host:99999/d/", L"/x", L"http://host:99999/x"},
        {L"http://[::1]:8080/d/", L"/x", L"http://[::1]:8080/x"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(ResolveUrl(row.strBase, row.strReference), row.strExpected)
            << core::ToUtf8(row.strBase) << " + " << core::ToUtf8(row.strReference);
    }
    EXPECT_EQ(GetHost(ResolveUrl(L"http://", L"/x/y.zip")), L"");
}

// The scanner splits exactly as the pattern it stands for does (matched the
// way the splitting has always been defined: Perl syntax, letter case
// ignored, a UTF-8 locale), on texts made to find the corners: letter case,
// look-alike letters, empty and odd hosts, ports, line breaks and NULs. (IPv6
// literals and user info, where the scanner differs on purpose, are tested
// above.)
TEST(UrlFunctionsTest, SplittingAgreesWithTheUrlPatternOnTrickyTexts)
{
    boost::wregex pattern;
    pattern.imbue(std::locale("C.UTF-8"));
    pattern.assign(L"^(http|https)://([^:/]*)(:([0-9]+))?(/(.*))*$",
                   boost::regex_constants::perl | boost::regex_constants::icase);
    const std::wstring heads[] = {L"http://",  L"HTTPS://",      L"hTtP://",       L"https:/",
                                  L"http:",    L"htt://",        L"httpss://",     L"\u212Attp://",
                                  L" http://", L"http\u017F://", L"\u0130http://", L""};
    const std::wstring tails[] = {L"",           L"host",      L"h\u00E9te:8080/p",
                                  L":",          L":80",       L"host:",
                                  L"host:8a/",   L"host:08/x", L"host:99999/x",
                                  L"host/p:q/r", L"/path",     L"host//",
                                  L"a\nb/c\nd",  L"h\rx:1/\n", std::wstring(L"h\0x:2/\0y", 9),
                                  L"host?q=1",   L"[::1/x",    L"host:\u0661/"};
    int intCompared = 0;
    for (const std::wstring& strHead : heads) {
        for (const std::wstring& strTail : tails) {
            const std::wstring strUrl = strHead + strTail;
            SCOPED_TRACE(core::ToUtf8(strUrl));
            boost::wcmatch match;
            const bool bExpected =
                boost::regex_match(strUrl.data(), strUrl.data() + strUrl.size(), match, pattern);
            UrlComponents parts;
            bool bParsed = false;
            bool bPortTooLarge = false;
            try {
                bParsed = ParseUrl(strUrl.c_str(), parts);
            } catch (const boost::bad_lexical_cast&) {
                bParsed = true;
                bPortTooLarge = true;
            }
            // ParseUrl takes a C string: the pattern sees the text up to its NUL.
            if (strUrl.find(L'\0') == std::wstring::npos) {
                ASSERT_EQ(bParsed, bExpected);
            }
            if (!bExpected) {
                EXPECT_EQ(GetHost(strUrl), L"");
                continue;
            }
            ++intCompared;
            EXPECT_EQ(GetHost(strUrl), std::wstring(match[2].first, match[2].second));
            if (bParsed && !bPortTooLarge && strUrl.find(L'\0') == std::wstring::npos) {
                EXPECT_EQ(parts.host, std::wstring(match[2].first, match[2].second));
                EXPECT_EQ(parts.path, match[5].matched
                                          ? std::wstring(match[5].first, match[5].second)
                                          : std::wstring());
                EXPECT_EQ(parts.scheme, match[1].length() == 4 ? kSchemeHttp : kSchemeHttps);
            }
            const std::wstring strResolved = ResolveUrl(strUrl, L"/r");
            const std::size_t uintPath =
                match[5].matched ? static_cast<std::size_t>(match.position(5)) : strUrl.size();
            EXPECT_EQ(strResolved, strUrl.substr(0, uintPath) + L"/r");
        }
    }
    EXPECT_GE(intCompared, 40);
}

}  // namespace
}  // namespace pullbay::net
