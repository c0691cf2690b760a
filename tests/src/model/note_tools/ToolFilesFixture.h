/*
 * Gives tool tests a bot with real files in a temporary folder, and helpers to call tools and to
 * plant or read files.
 */
#pragma once

#include "bot/BotText.h"
#include "bot/Wrenlow.h"
#include "model/GPTTools.h"
#include "src/bot/BotTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace wrenlow::test {

// One bot "b1" on a temporary logs folder, its tool boxes and its files.
class ToolFilesFixture : public ::testing::Test {
protected:
    // Declared first because the members below are built from it in order. Destruction runs in
    // reverse, so the folder goes last.
    ScratchFolder logs;
    std::shared_ptr<TestBotHost> host = std::make_shared<TestBotHost>(logs.path());
    SharedSettingsPtr settings = std::make_shared<SharedSettings>(json::Value{{"nickname", "wren"}});
    std::shared_ptr<Wrenlow> bot = Wrenlow::create("b1", settings, host);
    fs::path logFolder = logs.path() / "b1";
    fs::path notes = bot->getNotesFolder();

    // Runs before any member is destroyed, so pending notifications finish while the bot and
    // folder exist.
    ~ToolFilesFixture() override { host->joinNotifications(); }

    std::string call(const std::string& tool, const json::Value& arguments, const std::string& target = "#chan") {
        // New tool boxes per call pick up changed settings.
        return GPTTools(bot, target).execute(tool, arguments.dump());
    }
    static void write(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::string botLog(const std::string& file) const { return readFile(logFolder / file); }
};

}  // namespace wrenlow::test
