/*
 * Checks how the desktop editor's preferences are saved to and loaded from one preferences file:
 * plug-ins, sample folders, shortcuts, window layouts and wheel sensitivity. Records are kept
 * under a versioned key that ends in the user's scope, except the plug-in catalogue, which has one
 * key for the device. Tests either save through DesktopEditorPrefs and look at the stored text, or
 * put raw text and load it, because each kind of record has its own rules for bad input. SetUp
 * must redirect the configuration folder before the store is first opened.
 */
#include "app/helpers/desktop_editor_prefs.h"

#include "app/core/json_decode_error.h"
#include "app/core/preferences_store.h"
#include "tests/support/awaiting_test.h"
#include "tests/support/temporary_folder.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace tramelo
{
namespace
{
// The preferences file of a private configuration folder, restored afterwards.
class DesktopEditorPrefsTest : public testing::AwaitingTest
{
protected:
    void SetUp() override
    {
        AwaitingTest::SetUp();
        // The old value is copied at once, since the setenv below may invalidate the pointer from
        // getenv. An optional keeps an unset variable apart from an empty one, so TearDown can
        // restore either.
        if (const char* value = std::getenv("XDG_CONFIG_HOME"))
            savedConfigHome = value;
        ::setenv("XDG_CONFIG_HOME", (temporary / "config").c_str(), 1);
    }

    void TearDown() override
    {
        if (savedConfigHome)
            ::setenv("XDG_CONFIG_HOME", savedConfigHome->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        AwaitingTest::TearDown();
    }

    // Opens the default file on each call, so the fixture holds no store that could lag behind a
    // save. Its place depends on XDG_CONFIG_HOME, so this must not be called before SetUp has set
    // it.
    static PreferencesStore store() { return PreferencesStore::open(PreferencesStore::defaultFile()); }
    // A missing key gives nullopt. Text that is present must be JSON, because the parsed value is
    // taken without a check; tests of broken records read the text from the store instead.
    static std::optional<Json> stored(const std::string& key)
    {
        const auto text = store().getString(key);
        if (! text)
            return std::nullopt;
        return parseJsonText(*text).value();
    }
    // Goes past DesktopEditorPrefs, so a test can store text that no save would write.
    static void put(const std::string& key, const std::string& text) { store().setString(key, text); }

    // Ids count up from the prefix and 0, so the first id shows which catalogue a load has picked:
    // prefix "o" gives "o0".
    static std::vector<Json> plugins(int count, const std::string& prefix = "p")
    {
        std::vector<Json> list;
        for (int i = 0; i < count; ++i)
            list.push_back(Json { { "id", prefix + std::to_string(i) }, { "name", "Plug " + std::to_string(i) } });
        return list;
    }
    // A record with nothing but its catalogue filled. Put under a user's key it plays the legacy
    // record, put under the device key the shared catalogue.
    static std::string catalogText(int count, const std::string& prefix)
    {
        DesktopPluginPrefs prefs;
        prefs.cachedPlugins = plugins(count, prefix);
        return writeJsonText(prefs.toJson());
    }

    testing::TemporaryFolder temporary;
    std::optional<std::string> savedConfigHome;
};

TEST_F(DesktopEditorPrefsTest, ScopeIsTheTrimmedUserIdOrGuest)
{
    // No id, an empty one and one of blanks only share a scope. Blanks around an id are cut, so "
    // user-7 " does not get records of its own.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases {
        { std::nullopt, "guest" }, { "", "guest" }, { " \t ", "guest" }, { "  user-7 ", "user-7" }, { "u1", "u1" },
    };
    for (const auto& [userId, scope] : cases)
    {
        EXPECT_EQ(DesktopEditorPrefs::scope(userId), scope);
        DesktopShortcutBindings bindings;
        // The values are the key id, then meta, control, shift and alt, so this is key 90 with
        // control.
        bindings["undo"] = { 90, false, true, false, false };
        await(DesktopEditorPrefs::saveShortcuts(userId, bindings));
        await(DesktopEditorPrefs::saveSliderWheelSensitivity(userId, DesktopSliderWheelSensitivity().copyWith({ .normal = 2.0 })));
        EXPECT_TRUE(stored("tramelo.desktop.shortcuts.v1." + scope)) << scope;
        EXPECT_TRUE(stored("tramelo.desktop.slider_wheel_sensitivity.v1." + scope)) << scope;
    }
    // Keys of only those two scopes were written.
    EXPECT_EQ(store().keys(), (std::vector<std::string> { "tramelo.desktop.shortcuts.v1.guest",
                                                          "tramelo.desktop.slider_wheel_sensitivity.v1.guest",
                                                          "tramelo.desktop.shortcuts.v1.user-7",
                                                          "tramelo.desktop.slider_wheel_sensitivity.v1.user-7",
                                                          "tramelo.desktop.shortcuts.v1.u1",
                                                          "tramelo.desktop.slider_wheel_sensitivity.v1.u1" }));
}

TEST_F(DesktopEditorPrefsTest, PluginPrefsSplitIntoTheUsersChoicesAndTheDeviceCatalogue)
{
    DesktopPluginPrefs prefs;
    // A set orders its texts by byte value, capitals first, so the stored list begins with "Alpha"
    // whatever the order here.
    prefs.favoritePluginIds = { "zeta", "Alpha", "beta" };
    prefs.hiddenPluginIds = { "h" };
    prefs.scanPaths = { "/opt/vst3", "/home/u/.vst3" };
    prefs.cachedPlugins = plugins(2);
    prefs.hostedWindowsDetached = true;
    prefs.lastRescanAtMs = 1700000000123;
    await(DesktopEditorPrefs::savePluginPrefs("u1", prefs));

    // The user's record holds no catalogue, so it never counts as a legacy one.
    EXPECT_EQ(writeJsonText(*stored("tramelo.desktop.plugins.v1.u1")),
              R"({"favoritePluginIds":["Alpha","beta","zeta"],"hiddenPluginIds":["h"],"scanPaths":[],"cachedPlugins":[],"hostedWindowsDetached":true})");
    // The scan paths and the rescan time go with the catalogue. In the user's record the paths are
    // an empty list, while the time is left out altogether and not written as zero or null.
    EXPECT_EQ(writeJsonText(*stored("tramelo.desktop.plugins.device.v1")),
              R"({"favoritePluginIds":[],"hiddenPluginIds":[],"scanPaths":["/opt/vst3","/home/u/.vst3"],)"
              R"("cachedPlugins":[{"id":"p0","name":"Plug 0"},{"id":"p1","name":"Plug 1"}],"hostedWindowsDetached":false,"lastRescanAtMs":1700000000123})");
    // Loading joins the two records again, so what was saved as one value comes back equal to it.
    EXPECT_EQ(await(DesktopEditorPrefs::loadPluginPrefs("u1")), prefs);

    // Another user on the machine shares the catalogue, not the choices.
    const auto other = await(DesktopEditorPrefs::loadPluginPrefs("u2"));
    EXPECT_TRUE(other.favoritePluginIds.empty());
    EXPECT_FALSE(other.hostedWindowsDetached);
    EXPECT_EQ(other.cachedPlugins, prefs.cachedPlugins);
}

TEST_F(DesktopEditorPrefsTest, AnEmptyCatalogueReplacesTenCachedPluginsOnlyWhenAllowed)
{
    put("tramelo.desktop.plugins.device.v1", catalogText(10, "d"));
    // Keeps the raw text, so that the comparison below would also notice a rewrite that kept the
    // ten plug-ins but changed something else.
    const auto device = store().getString("tramelo.desktop.plugins.device.v1");

    DesktopPluginPrefs emptyCatalogue;
    emptyCatalogue.favoritePluginIds = { "d3" };
    // The two records are decided separately: the favourite is saved although the empty catalogue
    // is held back.
    await(DesktopEditorPrefs::savePluginPrefs(std::nullopt, emptyCatalogue));
    EXPECT_EQ((*stored("tramelo.desktop.plugins.v1.guest"))["favoritePluginIds"], Json::array({ "d3" }));
    EXPECT_EQ(store().getString("tramelo.desktop.plugins.device.v1"), device);
    EXPECT_EQ(await(DesktopEditorPrefs::loadPluginPrefs(std::nullopt)).cachedPlugins.size(), 10u);

    // The same preferences with true as the third argument do clear the ten plug-ins.
    await(DesktopEditorPrefs::savePluginPrefs(std::nullopt, emptyCatalogue, true));
    EXPECT_EQ((*stored("tramelo.desktop.plugins.device.v1"))["cachedPlugins"], Json::array());
}

TEST_F(DesktopEditorPrefsTest, TheRichestLegacyCatalogueMovesToTheDevice)
{
    put("tramelo.desktop.plugins.v1.me", catalogText(3, "m"));
    put("tramelo.desktop.plugins.v1.other", catalogText(12, "o"));
    put("tramelo.desktop.plugins.v1.third", catalogText(12, "t"));
    put("tramelo.desktop.plugins.v1x.stray", catalogText(20, "s")); // not a per-user plug-in key

    // The per-user records compete by the size of their catalogues, so the twelve of "other" beat
    // the user's own three. Loading also writes here: the winner is stored under the device key.
    const auto loaded = await(DesktopEditorPrefs::loadPluginPrefs("me"));
    ASSERT_EQ(loaded.cachedPlugins.size(), 12u);
    EXPECT_EQ(loaded.cachedPlugins.front()["id"], "o0"); // the first of two equal ones
    EXPECT_EQ((*stored("tramelo.desktop.plugins.device.v1"))["cachedPlugins"].size(), 12u);

    // The user's own record is met first and wins a tie.
    put("tramelo.desktop.plugins.device.v1", "{}");
    // The device record was just set to "{}", which counts as having no catalogue, so the search
    // runs again. With three plug-ins for each user the size no longer decides, only the order of
    // the search.
    put("tramelo.desktop.plugins.v1.third", catalogText(3, "t"));
    put("tramelo.desktop.plugins.v1.other", catalogText(3, "o"));
    EXPECT_EQ(await(DesktopEditorPrefs::loadPluginPrefs("me")).cachedPlugins.front()["id"], "m0");

    // Records saved by this version carry no catalogue: nothing to migrate.
    store().remove("tramelo.desktop.plugins.device.v1");
    // Saving replaces the three legacy records with ones that hold no catalogue. These saves, with
    // the empty catalogue allowed, can write the device record too, so it is removed once more
    // before the load.
    for (const char* user : { "me", "other", "third" })
        await(DesktopEditorPrefs::savePluginPrefs(user, {}, true));
    store().remove("tramelo.desktop.plugins.device.v1");
    EXPECT_TRUE(await(DesktopEditorPrefs::loadPluginPrefs("me")).cachedPlugins.empty());
    // A search that finds nothing must not leave an empty device record behind.
    EXPECT_FALSE(store().getString("tramelo.desktop.plugins.device.v1"));
}

TEST_F(DesktopEditorPrefsTest, PluginRecordReadingRules)
{
    // Each member tries one rule: the number 7 becomes a text, the name is trimmed, a text does
    // not pass for a bool, and a blank format is dropped. quarantined stays, because false is a
    // value and not a gap.
    const Json entry = { { "id", 7 }, { "name", "  Reverb  " }, { "vendorUrl", "x" }, { "isInstrument", "true" },
                         { "quarantined", false }, { "format", "   " } };
    const Json clean = DesktopPluginPrefs::sanitizePluginJson(entry);
    EXPECT_EQ(writeJsonText(clean), R"({"id":"7","name":"Reverb","quarantined":false})");

    // The lists drop blanks and items that are not texts, so the 3 does not become "3" here,
    // unlike a plug-in's numeric id. A text in place of a list reads as empty for hiddenPluginIds,
    // but fails the record for scanPaths, as the loop below shows. The fraction 12.9 is cut to 12.
    const auto prefs = DesktopPluginPrefs::fromJson(
        { { "favoritePluginIds", { " a ", "", 3, "b" } }, { "hiddenPluginIds", "not a list" }, { "scanPaths", { " /x ", " ", 4 } },
          { "cachedPlugins", { entry, { { "id", "no-name" } }, "text" } }, { "hostedWindowsDetached", "true" },
          { "lastRescanAtMs", 12.9 } });
    EXPECT_EQ(prefs.favoritePluginIds, (std::set<std::string> { "a", "b" }));
    EXPECT_TRUE(prefs.hiddenPluginIds.empty());
    EXPECT_EQ(prefs.scanPaths, std::vector<std::string> { "/x" });
    EXPECT_EQ(prefs.cachedPlugins, std::vector<Json> { clean }); // the entry without a name is dropped
    EXPECT_FALSE(prefs.hostedWindowsDetached);
    EXPECT_EQ(prefs.lastRescanAtMs, 12);

    // A value of the wrong kind where the record needs a list or a number fails it whole;
    // so does a number no integer can hold.
    for (const Json& broken : { Json { { "scanPaths", "/x" } }, Json { { "lastRescanAtMs", "12" } },
                                Json { { "lastRescanAtMs", 1e300 } },
                                Json { { "lastRescanAtMs", std::numeric_limits<double>::quiet_NaN() } } })
        EXPECT_THROW(DesktopPluginPrefs::fromJson(broken), JsonDecodeError) << broken.dump();
}

TEST_F(DesktopEditorPrefsTest, MalformedStoredPluginRecordsReadAsEmpty)
{
    // The last two texts hold a valid plug-in next to one bad member, which shows that a load
    // discards the whole record where fromJson throws. Both keys get the same text, so neither
    // record can make up for the other.
    for (const char* text : { "", "  ", "[1]", "{broken", R"({"cachedPlugins":[{"id":"a","name":"A"}],"lastRescanAtMs":1e300})",
                              R"({"cachedPlugins":[{"id":"a","name":"A"}],"scanPaths":7})" })
    {
        put("tramelo.desktop.plugins.device.v1", text);
        put("tramelo.desktop.plugins.v1.guest", text);
        EXPECT_EQ(await(DesktopEditorPrefs::loadPluginPrefs(std::nullopt)), DesktopPluginPrefs()) << text;
    }
}

TEST_F(DesktopEditorPrefsTest, SampleRootsKeepOneEntryPerTrimmedPathAndReadTheirAccessEntryFirst)
{
    const std::string rootsKey = "tramelo.desktop.sample_roots.v1.u";
    await(DesktopEditorPrefs::saveSampleBrowserAccess("u", { { "/music/drums", "tok-1" }, { " ", std::nullopt }, { "/music/keys", std::nullopt },
                                                             { "  /music/drums  ", "tok-2" } }));
    // The later drums entry's value in the first one's place; the blank path is skipped.
    EXPECT_EQ(*store().getString(rootsKey + ".access"),
              R"([{"path":"  /music/drums  ","persistentToken":"tok-2"},{"path":"/music/keys"}])");
    // The plain list holds the paths trimmed, while the access entry keeps the path of the later
    // item as it was given, blanks included. Loading trims it, so both lead to the same folder.
    EXPECT_EQ(store().getStringList(rootsKey), (std::vector<std::string> { "/music/drums", "/music/keys" }));
    EXPECT_EQ(await(DesktopEditorPrefs::loadSampleBrowserAccess("u")),
              (std::vector<SampleBrowserRootAccess> { { "/music/drums", "tok-2" }, { "/music/keys", std::nullopt } }));

    // Here access is the raw text of the ".access" entry, and nullopt removes it. The plain list
    // saved above stays in place throughout, so an empty result proves that it was not consulted.
    // In the third row "/a/./b/" is normalised to "/a/b", the number 7 is read as a text, and a
    // token of blanks counts as none.
    const struct
    {
        std::optional<std::string> access;
        std::vector<SampleBrowserRootAccess> loaded;
    } cases[] = {
        // An entry that is not a list, or not JSON, gives no roots: the plain list is not read then.
        { R"({"path":"/music/drums"})", {} },
        { "[{", {} },
        // Items that give no record are left out.
        { R"([{"path":""},{"path":"/a/./b/"},5,{"path":7,"persistentToken":"  "}])", { { "/a/b", std::nullopt }, { "7", std::nullopt } } },
        // No entry, or a blank one: the plain list as stored, without tokens.
        { std::nullopt, { { "/music/drums", std::nullopt }, { "/music/keys", std::nullopt } } },
        { "  ", { { "/music/drums", std::nullopt }, { "/music/keys", std::nullopt } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.access.value_or("(none)"));
        if (c.access)
            put(rootsKey + ".access", *c.access);
        else
            store().remove(rootsKey + ".access");
        EXPECT_EQ(await(DesktopEditorPrefs::loadSampleBrowserAccess("u")), c.loaded);
    }
    // A guest has a scope without records here and must not see the folders of "u".
    EXPECT_TRUE(await(DesktopEditorPrefs::loadSampleBrowserAccess(std::nullopt)).empty());
}

TEST_F(DesktopEditorPrefsTest, ShortcutsRoundTripAndReadLeniently)
{
    // The ids are added out of alphabetical order on purpose: the stored text must keep the order
    // in which they were added.
    DesktopShortcutBindings bindings;
    bindings["toggle_record"] = { 114, false, false, false, false };
    bindings["redo"] = { 122, false, true, true, false };
    bindings["copy_clips"] = { 99, true, false, false, true };
    await(DesktopEditorPrefs::saveShortcuts("u", bindings));
    EXPECT_EQ(*store().getString("tramelo.desktop.shortcuts.v1.u"),
              R"({"toggle_record":{"keyId":114,"meta":false,"control":false,"shift":false,"alt":false},)"
              R"("redo":{"keyId":122,"meta":false,"control":true,"shift":true,"alt":false},)"
              R"("copy_clips":{"keyId":99,"meta":true,"control":false,"shift":false,"alt":true}})");
    const auto loaded = await(DesktopEditorPrefs::loadShortcuts("u"));
    // This form of std::equal also compares the lengths and the order, so a lost binding at the
    // end would show.
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), bindings.begin(), bindings.end()));

    // The valid "b" stands before the bad member to show that nothing read earlier is kept.
    // 18446744073709551615 is the largest unsigned 64-bit number, so it can be parsed as an
    // integer and only a check against the signed range refuses it; -1e19 lies below that range.
    const std::vector<std::pair<std::string, std::string>> cases {
        // A member without "keyId" or not an object is skipped; fractions truncate; only true holds a modifier.
        { R"({"a":{"control":true},"b":{"keyId":113.9,"control":"true","shift":true},"c":5})", R"({"b":{"keyId":113,"meta":false,"control":false,"shift":true,"alt":false}})" },
        // A "keyId" of the wrong kind, or one no integer can hold, empties the whole map.
        { R"({"b":{"keyId":100},"a":{"keyId":"100"}})", "{}" },
        { R"({"b":{"keyId":100},"a":{"keyId":1e300}})", "{}" },
        { R"({"b":{"keyId":100},"a":{"keyId":-1e19}})", "{}" },
        { R"({"b":{"keyId":100},"a":{"keyId":18446744073709551615}})", "{}" },
        { "[]", "{}" }, { "  ", "{}" }, { "{", "{}" },
    };
    for (const auto& [text, expected] : cases)
    {
        put("tramelo.desktop.shortcuts.v1.u", text);
        // Turning the loaded bindings back into JSON makes each case one comparison of texts. It
        // must start as an object, or an empty result would be written as null and not as {}.
        Json written = Json::object();
        for (const auto& [id, binding] : await(DesktopEditorPrefs::loadShortcuts("u")))
            written[id] = binding.toJson();
        EXPECT_EQ(writeJsonText(written), expected) << text;
    }
    EXPECT_TRUE(await(DesktopEditorPrefs::loadShortcuts("nobody")).empty());

    // A binding built in code with a NaN id is refused like a text.
    EXPECT_THROW(DesktopShortcutBinding::fromJson({ { "keyId", std::numeric_limits<double>::quiet_NaN() } }), JsonDecodeError);
}

TEST_F(DesktopEditorPrefsTest, WindowLayoutsRoundTripSkipIncompleteOnesAndHaveDefaults)
{
    DesktopEditorWindowLayouts layouts;
    // The values are the left, top, width and height fractions, in that order.
    layouts["piano_roll"] = { 0.25, 1.0, 0.84, 0.46 };
    layouts["sample_browser"] = { 1.0, 0.0, 0.34, 0.78 };
    await(DesktopEditorPrefs::saveWindowLayouts(std::nullopt, layouts));
    EXPECT_EQ(*store().getString("tramelo.desktop.windows.v1.guest"),
              R"({"piano_roll":{"leftFraction":0.25,"topFraction":1.0,"widthFraction":0.84,"heightFraction":0.46},)"
              R"("sample_browser":{"leftFraction":1.0,"topFraction":0.0,"widthFraction":0.34,"heightFraction":0.78}})");
    // The empty id finds what was saved with nullopt, since both lead to the guest scope.
    const auto loaded = await(DesktopEditorPrefs::loadWindowLayouts(""));
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), layouts.begin(), layouts.end()));

    put("tramelo.desktop.windows.v1.guest",
        R"({"a":{"leftFraction":0,"topFraction":0,"widthFraction":2,"heightFraction":-1},"b":{"leftFraction":0,"topFraction":0,"widthFraction":1}})");
    // "b" has no heightFraction and is left out alone, without harm to "a". Whole numbers are
    // accepted as fractions.
    const auto partial = await(DesktopEditorPrefs::loadWindowLayouts(std::nullopt));
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial.begin()->second, (DesktopEditorWindowLayout { 0, 0, 2, -1 })); // not clamped here

    // A member of the wrong kind does more damage than a missing one: the text "0" empties the
    // whole result, the complete "a" included.
    put("tramelo.desktop.windows.v1.guest", R"({"a":{"leftFraction":0,"topFraction":0,"widthFraction":1,"heightFraction":1},"b":{"leftFraction":"0"}})");
    EXPECT_TRUE(await(DesktopEditorPrefs::loadWindowLayouts(std::nullopt)).empty());

    const std::vector<std::pair<std::string, DesktopEditorWindowLayout>> defaults {
        { "sample_browser", { 1.0, 0.0, 0.34, 1.0 } }, { "piano_roll", { 0.0, 1.0, 0.84, 0.46 } },
        { "pitch_lab", { 0.08, 0.3, 0.78, 0.58 } },    { "capture_deck", { 0.16, 0.12, 0.58, 0.48 } },
        { "mixer", { 0.0, 0.0, 0.5, 0.5 } },
    };
    for (const auto& [id, layout] : defaults)
        EXPECT_EQ(DesktopEditorWindowLayout::defaultFor(id), layout) << id;
}

TEST_F(DesktopEditorPrefsTest, WheelSensitivityIsSanitisedAndFallsBackToTheDefaults)
{
    // The arguments run coarse, fine, mediumFine, normal, which is not the order of the stored
    // text: 6.0 is coarse and 1.5 is normal. They are all plain numbers, so a swap would compile
    // unnoticed.
    await(DesktopEditorPrefs::saveSliderWheelSensitivity("u", DesktopSliderWheelSensitivity::sanitized(6.0, 0.2, 0.5, 1.5)));
    EXPECT_EQ(*store().getString("tramelo.desktop.slider_wheel_sensitivity.v1.u"),
              R"({"normal":1.5,"fine":0.2,"mediumFine":0.5,"coarse":6.0})");
    EXPECT_EQ(await(DesktopEditorPrefs::loadSliderWheelSensitivity("u")), DesktopSliderWheelSensitivity::sanitized(6.0, 0.2, 0.5, 1.5));

    const DesktopSliderWheelSensitivity defaults;
    // Out-of-range members are clamped one by one: normal 50 becomes 8.0 and fine 0 becomes 0.01,
    // while coarse 0.5 rises to 1.0 and mediumFine 99 falls to 4.0. Members that are not named
    // keep their defaults, as coarse 5.0 does in the first row. A member of the wrong kind
    // discards the record, so all four are defaults.
    const std::vector<std::pair<std::string, DesktopSliderWheelSensitivity>> cases {
        { R"({"normal":50,"fine":0})", DesktopSliderWheelSensitivity::sanitized(5.0, 0.01, 0.25, 8.0) },
        { R"({"coarse":0.5,"mediumFine":99})", DesktopSliderWheelSensitivity::sanitized(1.0, 0.1, 4.0, 1.0) },
        { R"({"normal":"2"})", defaults },
        { "[1]", defaults },
        { "", defaults },
        { "{", defaults },
    };
    for (const auto& [text, expected] : cases)
    {
        put("tramelo.desktop.slider_wheel_sensitivity.v1.u", text);
        EXPECT_EQ(await(DesktopEditorPrefs::loadSliderWheelSensitivity("u")), expected) << text;
    }
    // The cases above compare one sanitized value with another and could share a mistake. Reading
    // the members pins the limits as numbers.
    const auto fifty = DesktopSliderWheelSensitivity::sanitized(5.0, 0.01, 0.25, 8.0);
    EXPECT_EQ(fifty.normal(), 8.0);
    EXPECT_EQ(fifty.fine(), 0.01);
    EXPECT_EQ(await(DesktopEditorPrefs::loadSliderWheelSensitivity("nobody")), defaults);
}

TEST_F(DesktopEditorPrefsTest, StoreFailuresReachTheCaller)
{
    // A preferences file that cannot be read is never replaced; loads and saves fail instead.
    put("x", "y");
    // The file has to go first, as a folder cannot be created where a file stands. The folder that
    // replaces it can neither be read as a file nor replaced by one through a rename.
    std::filesystem::remove(PreferencesStore::defaultFile());
    std::filesystem::create_directories(PreferencesStore::defaultFile() / "inner");
    const auto load = DesktopEditorPrefs::loadShortcuts("u");
    const auto save = DesktopEditorPrefs::saveSliderWheelSensitivity("u", {});
    // Both tasks were started before the loop runs. They must settle and carry the failure, and
    // not hang or report success.
    EXPECT_TRUE(runUntil([&] { return load.isDone() && save.isDone(); }));
    EXPECT_FALSE(load.outcome().succeeded());
    EXPECT_FALSE(save.outcome().succeeded());
    // The inner folder is still there, so the failed save did not clear the path to make room for
    // its file.
    EXPECT_TRUE(std::filesystem::is_directory(PreferencesStore::defaultFile() / "inner"));
}

TEST(ResolveScannedPluginCatalog, KeepsTheCatalogueUnlessTheScanLookedAndFoundNothing)
{
    // The current catalogue differs from the scanned one in length and ids, so the result shows
    // which of the two was returned.
    const std::vector<Json> five(5, Json { { "id", "c" }, { "name", "C" } });
    const std::vector<Json> found { Json { { "id", "n" }, { "name", "N" } } };
    struct Case
    {
        std::vector<Json> scanned;
        bool scannedAnyFile;
        bool foundAnyPlugin;
        std::vector<Json> expected;
    };
    // The second and the last row differ only in foundAnyPlugin. Files were scanned and the list
    // is empty in both, but a plug-in found on the way keeps the five current entries, while a
    // scan without one clears them.
    const std::vector<Case> cases {
        { found, true, true, found },
        { {}, true, true, five },   // the reports filled the catalogue
        { {}, false, false, five }, // the scan never ran
        { {}, true, false, {} },    // looked and found nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveScannedPluginCatalog(c.scanned, c.scannedAnyFile, c.foundAnyPlugin, five), c.expected);
    // Keeping the current catalogue is no help when that is empty too: the result is then empty.
    EXPECT_TRUE(resolveScannedPluginCatalog({}, false, false, {}).empty());
}

} // namespace
} // namespace tramelo
