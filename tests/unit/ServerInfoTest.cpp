// The server information answer: body text, JSON members as text, and the decoding of
// every key into the connection record, one key at a time.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text/BodyText.h"
#include "core/text/JsonText.h"
#include "core/update/ServerInfo.h"
#include "core/crypto/StringCipher.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

using json = nlohmann::ordered_json;

// The plain value of every key the server sends, in the order Answer writes them. The "last key
// missing" case relies on C_EXTENDED_PROTO_BUF being the key whose absence leaves every field
// before it already stored.
const std::vector<std::pair<std::string, std::string>> kPlainAnswer = {
    {"serverIp", "10.0.0.7"}, {"serverPort", "7000"}, {"browserUrl", "http://example.invalid/b"},
    {"vdnbin", "/files/client.bin"}, {"vdnbinSize", "1234"}, {"vdnbinVersion", "1.2.3"},
    {"libcocos", "/files/cocos.dll"}, {"libcocosSize", "55"}, {"libcocosVersion", "3.1"},
    {"msdll", "/files/ms.dll"}, {"msdllSize", "66"}, {"msdllVersion", "9"},
    {"patch", R"({"download_path":"/connector/patch/"})"}, {"patchVersion", "42"},
    {"boxdll", "/files/box.dll"}, {"craft", "/files/craft.dat"}, {"engines", "a,b"},
    {"clientCount", "3"}, {"log", "true"}, {"createUri", "/create"}, {"loginUri", "/login"},
    {"clientSideKey", "11"}, {"dllPassword", "12"}, {"C_CHANNEL", "13"}, {"C_LOGIN", "14"},
    {"C_LOGOUT", "15"}, {"S_CUSTOM_MESSAGE_BOX", "16"}, {"S_KEY", "17"},
    {"S_EXTENDED_PROTO_BUF", "18"}, {"C_EXTENDED_PROTO_BUF", "19"}};

// Protects a value as the server does: widens each byte to one char, encrypts with ServerKeyText,
// then narrows each char back to one byte, so the result can be placed in a JSON string.
std::string Encrypt(const std::string& plain) {
  return NarrowLatin1(EncryptString(WidenLatin1(plain), ServerKeyText));
}

// The answer as the server sends it: "result_code" plain, every other value protected.
json Answer(const std::map<std::string, std::string>& overrides = {}, const std::vector<std::string>& drop = {}) {
  // result_code stays plain; the decoding table shows that an encrypted or lower-case code is
  // refused.
  json answer = {{"result_code", "SUCCESS"}};
  // The structured binding copies each pair, so overriding plain leaves kPlainAnswer unchanged for
  // the next call.
  for (auto [key, plain] : kPlainAnswer) {
    // An override replaces the plain text before encryption, so a case such as vdnbinSize
    // "2147483648" still goes through the real cipher.
    if (overrides.count(key)) plain = overrides.at(key);
    answer[key] = Encrypt(plain);
  }
  // Keys are dropped after all are written, so dropping "result_code" removes the plain code as
  // well; erasing a key that is absent does nothing.
  for (const auto& key : drop) answer.erase(key);
  return answer;
}

constexpr std::u16string_view kBase = u"http://127.0.0.1:8080";

// Serializes the JSON and widens the UTF-8 text to UTF-16, because DecodeServerInfo takes the body
// as text, not as a parsed value; it returns 1 or -1.
int Decode(const json& answer, TConnectInfo& info) {
  return DecodeServerInfo(Utf8ToUtf16(answer.dump()), kBase, info);
}

TEST(ServerInfo, GoodAnswerFillsEveryField) {
  TConnectInfo info;
  // ASSERT, so the field checks are skipped after a failed decode.
  ASSERT_EQ(Decode(Answer(), info), 1);
  EXPECT_EQ(info.Server_ip, u"10.0.0.7");
  // The port arrives as the encrypted text "7000" and is stored as an integer.
  EXPECT_EQ(info.Server_port, 7000);
  EXPECT_EQ(info.VdnBinDownload, u"http://127.0.0.1:8080/files/client.bin");
  EXPECT_EQ(info.VdnBinFileSize, 1234);
  EXPECT_EQ(info.LibCocosDownload, u"http://127.0.0.1:8080/files/cocos.dll");
  EXPECT_EQ(info.MsdllVer, u"9");
  // PatchList keeps the decrypted text unchanged, a JSON object in a string that PatchDownloadPath
  // parses later.
  EXPECT_EQ(info.PatchList, u"{\"download_path\":\"/connector/patch/\"}");
  EXPECT_EQ(info.PatchVersion, 42);
  EXPECT_EQ(info.CraftDownload, u"http://127.0.0.1:8080/files/craft.dat");
  EXPECT_TRUE(info.Log);
  EXPECT_EQ(info.S_EXTENDED_PROTO_BUF, 18);
  EXPECT_EQ(info.C_EXTENDED_PROTO_BUF, 19);
  EXPECT_EQ(PatchDownloadPath(info.PatchList), u"/connector/patch/");
}

// One row of the table: Body is decoded into a record preset with sentinels, Expected is the
// return value, and Check, which may be null, inspects what was stored.
struct TDecodeCase {
  const char* What;
  json Body;
  int Expected;
  std::function<void(const TConnectInfo&)> Check;
};

TEST(ServerInfo, DecodingTable) {
  // For the rows that refuse the result code: Server_ip still holding the sentinel the loop set
  // shows that nothing was stored.
  const auto nothingStored = [](const TConnectInfo& i) { EXPECT_EQ(i.Server_ip, u"untouched"); };
  json lowerCase = Answer();
  lowerCase["result_code"] = "success";
  json encryptedCode = Answer();
  // Refused even though it decrypts to SUCCESS: only the plain value is accepted.
  encryptedCode["result_code"] = Encrypt("SUCCESS");
  json objectValue = Answer();
  // An object where encrypted text belongs; GetJsonString refuses objects, so the decode returns
  // -1.
  objectValue["serverPort"] = json::object();
  json undecryptable = Answer();
  // One value the cipher cannot decrypt fails the whole decode.
  undecryptable["engines"] = "not base64 at all!";
  // Worked limits: 2147483647 fits a signed 32-bit field and 2147483648 does not, so the second is
  // refused and VdnBinFileSize keeps -77. "  0x1F" is read as 31, so leading blanks and hex are
  // accepted, but a trailing blank is refused. log takes true/false in any case and any number,
  // with nonzero meaning true, but not "yes". Paths are joined to kBase with no slash added.
  const TDecodeCase cases[] = {
      {"lower-case SUCCESS", lowerCase, -1, nothingStored},
      {"encrypted SUCCESS", encryptedCode, -1, nothingStored},
      {"no result_code", Answer({}, {"result_code"}), -1, nothingStored},
      {"last key missing", Answer({}, {"C_EXTENDED_PROTO_BUF"}), -1,
       [](const TConnectInfo& i) {
         // The decode still fails, yet the fields before the missing key are already written: the
         // record is filled in place, not all at once.
         EXPECT_EQ(i.Server_ip, u"10.0.0.7");
         EXPECT_EQ(i.S_EXTENDED_PROTO_BUF, 18);
         // The -77 preset by the loop stays, so nothing was stored for the missing key.
         EXPECT_EQ(i.C_EXTENDED_PROTO_BUF, -77);
       }},
      {"size at the 32-bit limit", Answer({{"vdnbinSize", "2147483647"}}), 1,
       [](const TConnectInfo& i) { EXPECT_EQ(i.VdnBinFileSize, 2147483647); }},
      {"size past the 32-bit limit", Answer({{"vdnbinSize", "2147483648"}}), -1,
       [](const TConnectInfo& i) { EXPECT_EQ(i.VdnBinFileSize, -77); }},
      {"negative size", Answer({{"msdllSize", "-5"}}), 1, [](const TConnectInfo& i) { EXPECT_EQ(i.MsdllFileSize, -5); }},
      {"integer with leading blanks and hex", Answer({{"serverPort", "  0x1F"}}), 1,
       [](const TConnectInfo& i) { EXPECT_EQ(i.Server_port, 31); }},
      {"integer with trailing blank", Answer({{"serverPort", "12 "}}), -1, nullptr},
      {"log TRUE", Answer({{"log", "TRUE"}}), 1, [](const TConnectInfo& i) { EXPECT_TRUE(i.Log); }},
      {"log 1", Answer({{"log", "1"}}), 1, [](const TConnectInfo& i) { EXPECT_TRUE(i.Log); }},
      {"log -3", Answer({{"log", "-3"}}), 1, [](const TConnectInfo& i) { EXPECT_TRUE(i.Log); }},
      {"log 0.5", Answer({{"log", "0.5"}}), 1, [](const TConnectInfo& i) { EXPECT_TRUE(i.Log); }},
      {"log false", Answer({{"log", "false"}}), 1, [](const TConnectInfo& i) { EXPECT_FALSE(i.Log); }},
      {"log 0", Answer({{"log", "0"}}), 1, [](const TConnectInfo& i) { EXPECT_FALSE(i.Log); }},
      {"log yes", Answer({{"log", "yes"}}), -1, nullptr},
      {"address without a slash", Answer({{"vdnbin", "files"}}), 1,
       [](const TConnectInfo& i) { EXPECT_EQ(i.VdnBinDownload, u"http://127.0.0.1:8080files"); }},
      {"text kept untrimmed", Answer({{"engines", " x "}}), 1, [](const TConnectInfo& i) { EXPECT_EQ(i.Engines, u" x "); }},
      {"member is an object", objectValue, -1, nullptr},
      {"value does not decrypt", undecryptable, -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TConnectInfo info;
    info.Server_ip = u"untouched";
    // The chained assignment presets both fields to -77.
    info.VdnBinFileSize = info.C_EXTENDED_PROTO_BUF = -77;
    // EXPECT, not ASSERT, so a wrong return still runs Check and the remaining rows.
    EXPECT_EQ(Decode(c.Body, info), c.Expected);
    // A null Check means only the return value is tested.
    if (c.Check) c.Check(info);
  }
}

TEST(ServerInfo, OneJsonValueWithWhiteSpaceAround) {
  const std::u16string body = Utf8ToUtf16(Answer().dump());
  // Exactly one JSON object, with optional whitespace around it, is accepted. Two objects,
  // trailing text, an empty or blank body, an array or a bare string all give -1.
  const std::pair<std::u16string, int> cases[] = {
      {body + u"\r\n", 1}, {u"  \n" + body + u"\t", 1}, {body + body, -1}, {body + u"x", -1},
      {u"", -1},           {u"   ", -1},                {u"[]", -1},         {u"\"SUCCESS\"", -1},
  };
  for (const auto& [text, expected] : cases) {
    TConnectInfo info;
    // The first 20 code units are printed so a failing row can be identified.
    EXPECT_EQ(DecodeServerInfo(text, kBase, info), expected) << Utf16ToUtf8(text.substr(0, 20));
  }
}

TEST(JsonText, GetJsonStringConversionsAndErrors) {
  const auto value = ParseJsonText(
      uR"({"s":"text \u00e9","i":-12,"f":1.5,"t":true,"n":false,"z":null,"o":{},"a":[1]})");
  ASSERT_TRUE(value);
  EXPECT_EQ(GetJsonString(*value, u"s"), u"text \u00e9");
  // Numbers and booleans come back as their JSON text, and null comes back empty.
  EXPECT_EQ(GetJsonString(*value, u"i"), u"-12");
  EXPECT_EQ(GetJsonString(*value, u"f"), u"1.5");
  EXPECT_EQ(GetJsonString(*value, u"t"), u"true");
  EXPECT_EQ(GetJsonString(*value, u"n"), u"false");
  EXPECT_EQ(GetJsonString(*value, u"z"), u"");
  // Lookup is case-sensitive, so "S" does not find "s"; objects and arrays raise a message that
  // names their kind.
  const std::pair<std::u16string, std::u16string> errors[] = {
      {u"missing", u"Value 'missing' not found"},
      {u"S", u"Value 'S' not found"},
      {u"o", u"Conversion from object to string is not supported"},
      {u"a", u"Conversion from array to string is not supported"},
  };
  for (const auto& [name, message] : errors) {
    try {
      GetJsonString(*value, name);
      // Reached only when nothing was thrown; an exception of another type escapes the catch and
      // fails the test.
      ADD_FAILURE() << "no error for " << Utf16ToUtf8(name);
    } catch (const EJSONException& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
  // PatchDownloadPath throws EJSONException both for valid JSON without download_path and for text
  // that is not JSON.
  EXPECT_THROW(PatchDownloadPath(u"{\"other\":1}"), EJSONException);
  EXPECT_THROW(PatchDownloadPath(u"not json"), EJSONException);
}

TEST(BodyText, DeclaredCharsetOrUtf8ForTextTypes) {
  struct TCase {
    std::string ContentType;
    std::string Body;
    std::optional<std::u16string> Expected;
  };
  // Text and JSON types, and an empty type, decode as UTF-8 unless a charset is given. A declared
  // charset, quoted or not and with or without a space, wins even on octet-stream. Binary types
  // without a charset and unknown charsets give nullopt. The plain utf-16 row depends on its
  // leading byte-order mark.
  const TCase cases[] = {
      {"application/json", "\xC3\xA9", u"\u00e9"},
      {"", "\xC3\xA9", u"\u00e9"},
      {"text/html", "ok", u"ok"},
      {"application/problem+json", "ok", u"ok"},
      {"application/json; charset=ISO-8859-1", "\xE9", u"\u00e9"},
      {"text/plain;charset=\"windows-1252\"", "\x80", u"\u20ac"},
      {"application/json; charset=utf-16le", std::string("o\0k\0", 4), u"ok"},
      {"application/json; charset=utf-16", std::string("\xFE\xFF\0o\0k", 6), u"ok"},
      {"application/octet-stream", "{}", std::nullopt},
      {"image/png", "{}", std::nullopt},
      {"application/octet-stream; charset=utf-8", "{}", u"{}"},
      {"text/plain; charset=klingon", "{}", std::nullopt},
  };
  for (const auto& c : cases) {
    // The content type is printed to identify the failing row.
    EXPECT_EQ(DecodeBodyText(c.ContentType, c.Body), c.Expected) << c.ContentType;
  }
}

// The HTTP exchange replaced by a recorded answer.
class TFakeHttp : public IHttpClient {
 public:
  // Returned unchanged for every request.
  THttpAnswer Answer;
  bool Unreachable = false;
  // Every request is kept, including one that then throws, so tests can check the URL and headers
  // that were sent.
  std::vector<THttpRequest> Requests;

  THttpAnswer Get(const THttpRequest& request) override {
    Requests.push_back(request);
    // Thrown after the request is recorded, as a refused connection would fail the exchange.
    if (Unreachable) throw std::runtime_error("connection refused");
    return Answer;
  }
};

// The record and the server prefix a query reads and writes.
struct TQueryState {
  // QueryServerInfo reads App_center_ip and App_center_port from this record and fills the rest.
  TConnectInfo FConnectInfo;
  // Written by the query with the prefix built from ip and port.
  std::u16string FBaseServerAdr;
};

// Only the app center address is set; FBaseServerAdr starts empty.
TQueryState StateFor(std::u16string ip, std::int32_t port) {
  TQueryState state;
  state.FConnectInfo.App_center_ip = std::move(ip);
  state.FConnectInfo.App_center_port = port;
  return state;
}

// Both members are passed by reference, so the test sees what the query wrote.
int Query(TQueryState& state, IHttpClient& http) {
  return QueryServerInfo(state.FConnectInfo, state.FBaseServerAdr, http);
}

TEST(ServerInfo, QueryAsksTheInfoResourceWithTheLauncherHeaders) {
  TFakeHttp http;
  http.Answer = {200, "application/json", Answer().dump()};
  TQueryState state = StateFor(u"192.168.1.5", 9000);
  ASSERT_EQ(Query(state, http), 1);
  ASSERT_EQ(http.Requests.size(), 1u);
  const THttpRequest& r = http.Requests[0];
  EXPECT_EQ(r.Url, u"http://192.168.1.5:9000/outgame/info");
  EXPECT_EQ(r.UserAgent, u"qx launcher");
  EXPECT_EQ(r.Accept, u"application/json, text/plain; q=0.9, text/html;q=0.8,");
  EXPECT_EQ(r.AcceptCharset, u"UTF-8, *;q=0.8");
  // A 30-second timeout.
  EXPECT_EQ(r.TimeoutMs, 30000u);
  EXPECT_EQ(state.FBaseServerAdr, u"http://192.168.1.5:9000");
  // The stored prefix is the request URL without "/outgame/info", and it also prefixes the
  // download paths.
  EXPECT_EQ(state.FConnectInfo.VdnBinDownload, u"http://192.168.1.5:9000/files/client.bin");
}

TEST(ServerInfo, QueryOutcomesByStatusAndContentType) {
  const std::string body = Answer().dump();
  // Any status below 500 with a decodable body succeeds, even 404, 302 and 499; 500 and 503 fail
  // whatever the body. The content type follows DecodeBodyText's rule, and an empty 200 body fails
  // as empty text does.
  const std::tuple<int, std::string, std::string, int> cases[] = {
      {404, "application/json", body, 1},
      {302, "application/json", body, 1},
      {499, "text/plain", body, 1},
      {500, "application/json", body, -1},
      {503, "application/json", body, -1},
      {200, "application/octet-stream", body, -1},
      {200, "application/octet-stream; charset=utf-8", body, 1},
      {200, "application/json", "", -1},
  };
  for (const auto& [status, type, text, expected] : cases) {
    TFakeHttp http;
    http.Answer = {status, type, text};
    TQueryState state = StateFor(u"127.0.0.1", 8080);
    EXPECT_EQ(Query(state, http), expected) << status << " " << type;
  }
}

TEST(ServerInfo, FailedExchangeStillSetsTheAddressTried) {
  TFakeHttp http;
  http.Unreachable = true;
  TQueryState state = StateFor(u"127.0.0.1", 8080);
  // "old" must be replaced: the prefix is set before the exchange, so it names the address tried
  // even when the query returns -1.
  state.FBaseServerAdr = u"old";
  EXPECT_EQ(Query(state, http), -1);
  EXPECT_EQ(state.FBaseServerAdr, u"http://127.0.0.1:8080");
}

}  // namespace
}  // namespace cvl
