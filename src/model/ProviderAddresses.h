#pragma once

#include <string_view>

namespace wrenlow {

// The model provider's built-in addresses. The usage ledger prices a response
// from the table's "models" only when it was posted to exactly
// defaultResponsesApiUrl, so the model client must use this same constant.
struct ProviderAddresses {
    static constexpr std::string_view defaultResponsesApiUrl = "https://api.openai.com/v1/responses";
    static constexpr std::string_view defaultModelsApiUrl = "https://api.openai.com/v1/models";
    // Where the default pricing table's rates come from ("source").
    static constexpr std::string_view pricingPage = "https://platform.openai.com/docs/pricing";
};

}  // namespace wrenlow
