// The cross-built libraries link and work: LuaJIT with luabind, protobuf,
// TinyXML, pugixml, nlohmann json and libcurl.
#include "Smoke.pb.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <luabind/luabind.hpp>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <tinyxml.h>

namespace
{
// Gives each linked library a small job whose result is known beforehand, so that a bad link or a
// mismatched build shows up here. This type is the C++ side of the Lua binding: a script calls it,
// and the test then checks both the object and the value that Lua received. The other tests need
// no shared state and can run in any order.
struct Counter
{
    int value = 0;
    // Returns the new total, not the amount added: after 40 and then 2 both the field and the
    // script's result are 42.
    int Add(int n) { return value += n; }
};
} // namespace

TEST(LibrariesSmoke, LuabindCallsABoundMethodAndLuaJitReportsItsVersion)
{
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    // Luabind has to be opened on the state before a module can be registered in it.
    luabind::open(L);
    luabind::module(L)[luabind::class_<Counter>("Counter").def(luabind::constructor<>()).def("Add", &Counter::Add)];
    Counter counter;
    // Lua gets a pointer to the local object, not a copy, so the script's changes show in
    // counter.value.
    luabind::globals(L)["counter"] = &counter;
    ASSERT_EQ(luaL_dostring(L, "counter:Add(40); result = counter:Add(2)"), 0) << lua_tostring(L, -1);
    EXPECT_EQ(counter.value, 42);
    lua_getglobal(L, "result");
    EXPECT_EQ(lua_tointeger(L, -1), 42);
    lua_pop(L, 1);

    ASSERT_EQ(luaL_dostring(L, "return jit.version"), 0);
    // The text is copied because lua_close frees the string that Lua owns.
    std::string version = lua_tostring(L, -1);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(version.rfind("LuaJIT 2.", 0), 0u) << version;
    lua_close(L);
}

TEST(LibrariesSmoke, ProtobufRoundTripsAMessage)
{
    smoke::Point p;
    p.set_x(-7);
    p.set_label("candle");
    p.add_weights(0.5f);
    std::string wire;
    ASSERT_TRUE(p.SerializeToString(&wire));
    smoke::Point q;
    ASSERT_TRUE(q.ParseFromString(wire));
    EXPECT_EQ(q.x(), -7);
    EXPECT_EQ(q.label(), "candle");
    ASSERT_EQ(q.weights_size(), 1);
    // The lone byte is the tag of field 1 as a varint, and the input ends before its value, so
    // parsing has to fail.
    EXPECT_FALSE(q.ParseFromString(std::string("\x08", 1)));
}

TEST(LibrariesSmoke, XmlAndJsonParsersReadASmallInput)
{
    TiXmlDocument doc;
    doc.Parse("<Effect name=\"DIFFUSE\"><Pass index=\"0\"/></Effect>");
    ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
    EXPECT_STREQ(doc.RootElement()->Attribute("name"), "DIFFUSE");

    pugi::xml_document pdoc;
    ASSERT_TRUE(pdoc.load_string("<Effect name=\"BUMP\" condition=\"x\"/>"));
    EXPECT_STREQ(pdoc.child("Effect").attribute("condition").value(), "x");

    auto j = nlohmann::json::parse(R"({"glow": true, "speed": 1.5})");
    EXPECT_TRUE(j["glow"].get<bool>());
    EXPECT_DOUBLE_EQ(j["speed"].get<double>(), 1.5);
    EXPECT_THROW(nlohmann::json::parse("{bad"), nlohmann::json::parse_error);
}

TEST(LibrariesSmoke, CurlInitialisesAnEasyHandle)
{
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    // Setting the address opens no connection, as the transfer is never performed.
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_URL, "smtp://127.0.0.1:1"), CURLE_OK);
    curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    EXPECT_NE(info->features & CURL_VERSION_SSL, 0);
    curl_easy_cleanup(curl);
    curl_global_cleanup();
}
