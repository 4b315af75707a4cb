// The engine plug-in library and the host must share one JUCE: with a second
// copy, the plug-in's posted answers would sit in a message queue nobody runs.
#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "embedding/method_result_functions.h"
#include "embedding/plugin_registrar_manager.h"
#include "tests/support/build_paths.h"
#include "tests/support/channel_test_printers.h"
#include "tests/support/message_loop_fixture.h"

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace tramelo::embedding;
using OneJuce = tramelo::testing::MessageLoopTest;

using RegisterFunction = void (*)(TrameloDesktopPluginRegistrarRef);

const char* const pluginPath = tramelo::testing::enginePluginPath();
// The plug-in's C entry point, found with dlsym and expected to be the one symbol it exports.
constexpr const char* registerName = "TrameloEnginePluginCApiRegisterWithRegistrar";
// The mangled form of juce::MessageManager::callAsync(std::function<void()>), since symbol tables
// and dlsym know no other. A change to that signature changes this string.
constexpr const char* callAsyncName = "_ZN4juce14MessageManager9callAsyncESt8functionIFvvEE";

// The library stays loaded for the whole run: handlers and posted messages
// hold its code, and test order must not decide when that becomes unsafe.
void* loadPlugin()
{
    // The static opens the library once, for whichever test comes first. RTLD_NOW resolves its
    // symbols up front, so a missing JUCE function fails here and not at its first call;
    // RTLD_LOCAL keeps the plug-in's symbols out of the global scope that RTLD_DEFAULT searches.
    static void* handle = dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// Symbol names sorted by table and by whether the file defines them. The dynamic table holds what
// the loader works with; the static one also names code that was linked in without being exported.
struct ElfSymbols
{
    std::set<std::string> definedDynamic;
    std::set<std::string> undefinedDynamic;
    // A private copy of JUCE would show here even if its symbols were hidden from the loader.
    std::set<std::string> definedStatic;
    std::vector<std::string> needed;
};

// Reads the symbol tables of a 64-bit ELF file straight from disk.
ElfSymbols readElfSymbols(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    ElfSymbols symbols;
    // Also covers a file that could not be opened: the image is empty then, and the caller gets
    // empty sets.
    if (image.size() < sizeof(Elf64_Ehdr))
        return symbols;

    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    // The header and section pointers all point into image, so names are copied into strings
    // before it goes away.
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i)
    {
        const Elf64_Shdr& section = sections[i];
        // For a symbol table or the dynamic section, sh_link is the index of the string table its
        // names live in. Other section types are skipped below without using this pointer.
        const char* strings = image.data() + sections[section.sh_link].sh_offset;
        if (section.sh_type == SHT_DYNAMIC)
        {
            const auto* entries = reinterpret_cast<const Elf64_Dyn*>(image.data() + section.sh_offset);
            for (size_t e = 0; e < section.sh_size / sizeof(Elf64_Dyn); ++e)
                if (entries[e].d_tag == DT_NEEDED)
                    symbols.needed.emplace_back(strings + entries[e].d_un.d_val);
            continue;
        }
        if (section.sh_type != SHT_DYNSYM && section.sh_type != SHT_SYMTAB)
            continue;

        const auto* entries = reinterpret_cast<const Elf64_Sym*>(image.data() + section.sh_offset);
        // Starts at 1 because entry 0 of an ELF symbol table is the reserved null symbol.
        for (size_t s = 1; s < section.sh_size / sizeof(Elf64_Sym); ++s)
        {
            const Elf64_Sym& symbol = entries[s];
            const std::string name = strings + symbol.st_name;
            // An undefined symbol is one this file refers to and expects another library to
            // provide.
            const bool defined = symbol.st_shndx != SHN_UNDEF;
            if (name.empty())
                continue;
            if (section.sh_type == SHT_SYMTAB)
            {
                if (defined)
                    symbols.definedStatic.insert(name);
            }
            else if (! defined)
                symbols.undefinedDynamic.insert(name);
            else if (ELF64_ST_BIND(symbol.st_info) != STB_LOCAL)
                symbols.definedDynamic.insert(name);
        }
    }
    return symbols;
}

TEST_F(OneJuce, PluginAnswersThroughTheHostsMessageLoop)
{
    void* library = loadPlugin();
    ASSERT_NE(library, nullptr) << dlerror();
    auto registerPlugin = reinterpret_cast<RegisterFunction>(dlsym(library, registerName));
    ASSERT_NE(registerPlugin, nullptr);

    // The registrar handle is made from this link's messenger, so the handle is released below
    // before the link leaves scope.
    MessengerLink link;
    auto& manager = PluginRegistrarManager::getInstance();
    TrameloDesktopPluginRegistrarRef handle = manager.createHandle(link.platform());
    registerPlugin(handle);

    std::optional<MethodReply> engineReply, listenReply, logsReply;
    MethodChannel engine(link.application(), "tramelo_engine");
    // Answered by the bridge itself: the engine singleton inside the library
    // is not started.
    engine.invokeMethod("_internalLog", {}, MethodResultFunctions::forReply([&](MethodReply reply) { engineReply = reply; }));
    MethodChannel events(link.application(), "tramelo_engine/events");
    events.invokeMethod("listen", {}, MethodResultFunctions::forReply([&](MethodReply reply) { listenReply = reply; }));

    MethodChannel logs(link.application(), "tramelo_engine/logs");
    logs.invokeMethod("listen", {}, MethodResultFunctions::forReply([&](MethodReply reply) { logsReply = reply; }));

    // Waits for one answer from each of the three channels, since the comparisons below need them
    // all.
    ASSERT_TRUE(pumpUntil([&] { return engineReply.has_value() && listenReply.has_value() && logsReply.has_value(); }));
    EXPECT_EQ(engineReply, MethodReply::makeSuccess(EncodableValue("testing blabla success")));
    EXPECT_EQ(listenReply, MethodReply::makeSuccess({}));
    EXPECT_EQ(logsReply, MethodReply::makeSuccess({}));

    // The plug-in's own JUCE initialiser goes with it; the fixture's stays.
    manager.releaseHandle(handle);
    // Asks without creating, because getInstance would make a new manager and hide that the old
    // one was gone.
    EXPECT_NE(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
}

TEST_F(OneJuce, PluginExportsOnlyItsEntryAndUsesTheSharedJuce)
{
    const ElfSymbols symbols = readElfSymbols(pluginPath);
    // Compares the whole set, so one extra exported symbol fails the test just as a missing entry
    // point does.
    EXPECT_EQ(symbols.definedDynamic, std::set<std::string> { registerName });

    // JUCE comes from libtramelo_juce.so, not from a copy inside the plug-in.
    EXPECT_TRUE(symbols.undefinedDynamic.contains(callAsyncName));
    EXPECT_FALSE(symbols.definedStatic.contains(callAsyncName));
    EXPECT_NE(std::find(symbols.needed.begin(), symbols.needed.end(), "libtramelo_juce.so"), symbols.needed.end());

    void* library = loadPlugin();
    ASSERT_NE(library, nullptr) << dlerror();
    // Searching through a handle covers the library's dependencies too, so this finds callAsync
    // although the plug-in does not export it. RTLD_DEFAULT starts from the host's global scope,
    // and equal addresses mean that both sides call the same copy.
    void* throughPlugin = dlsym(library, callAsyncName);
    ASSERT_NE(throughPlugin, nullptr);
    EXPECT_EQ(throughPlugin, dlsym(RTLD_DEFAULT, callAsyncName));
}
} // namespace
