// Temporary scaffolding until the model client lands: builds the shared object
// so start-up can make it; every request fails, which callers see as the
// ordinary failure path.
#include "model/ChatGPT.h"

#include <stdexcept>

namespace wrenlow {

struct ChatGPT::Worker {};

ChatGPT::ChatGPT() = default;
ChatGPT::~ChatGPT() = default;

std::shared_future<ChatMessagePtr> ChatGPT::callChatGPT(const std::string&, SharedSettingsPtr, std::shared_ptr<ChatLog>,
                                                     std::shared_ptr<GPTTools>, ChatMessagePtr) {
    throw std::logic_error("The model client is not built yet");
}

std::shared_future<ChatMessagePtr> ChatGPT::callChatGPT(const std::string&, SharedSettingsPtr, json::Value,
                                                     std::shared_ptr<GPTTools>, std::optional<std::string>) {
    throw std::logic_error("The model client is not built yet");
}

json::Value ChatGPT::listModels(const json::Value&) { return json::Value::array(); }

}  // namespace wrenlow
