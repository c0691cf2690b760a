// Bots change their live settings, the registry saves and other threads read,
// all at once; also run under ThreadSanitizer.
#include "RegistryFixture.h"

#include "shell/BotEditorOptions.h"

#include <thread>

namespace wrenlow::test {
namespace {

using RegistryConcurrencyTest = RegistryFixture;

TEST_F(RegistryConcurrencyTest, SettersSavesAndReadsInParallelEndConsistent) {
    boot();
    constexpr int botCount = 4;
    constexpr int rounds = 25;
    std::vector<std::shared_ptr<Wrenlow>> bots;
    for (int i = 0; i < botCount; ++i) bots.push_back(main->launchBot("bot" + std::to_string(i), quietBot("n")));

    std::vector<std::thread> threads;
    // A bot's own setter: change the live object, then save all settings.
    for (int i = 0; i < botCount; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < rounds; ++round) {
                bots[i]->getBotOptions()->update([&](json::Value& options) {
                    options["channels"].put("#c" + std::to_string(round), json::Value{{"join", true}});
                });
                main->saveSettings();
            }
        });
    // The editor's update and the key mutator.
    threads.emplace_back([&] {
        for (int round = 0; round < rounds; ++round) {
            main->updateBotOptions(bots[round % botCount], json::Value{{"model", "m" + std::to_string(round)}});
            main->updateOpenAiKey("key" + std::to_string(round));
        }
    });
    // Launch and remove another bot.
    threads.emplace_back([&] {
        for (int round = 0; round < rounds / 5; ++round) main->removeBot(main->launchBot("extra", quietBot("x")));
    });
    // Readers: the web API and the console.
    threads.emplace_back([&] {
        for (int round = 0; round < rounds * 4; ++round) {
            const json::Value whole = main->settingsSnapshot();
            EXPECT_TRUE(whole.get("bots").isObject());
            for (const auto& bot : main->getBots()) BotEditorOptions::view(bot->getBotOptions()->snapshot(), bot->getBotId());
            main->botListRows();
        }
    });
    for (auto& thread : threads) thread.join();

    main->saveSettings();
    for (int i = 0; i < botCount; ++i) {
        const std::string botId = "bot" + std::to_string(i);
        EXPECT_EQ(fileOf(botId + ".json"), bots[i]->getBotOptions()->snapshot()) << botId;
        EXPECT_EQ(bots[i]->getBotOptions()->get("channels").size(), static_cast<std::size_t>(rounds));
    }
    EXPECT_FALSE(fs::exists(cfg() / "extra.json"));
    EXPECT_EQ(fileOf("wrenlow.json").getString("openAiKey"), "key" + std::to_string(rounds - 1));
}

}  // namespace
}  // namespace wrenlow::test
