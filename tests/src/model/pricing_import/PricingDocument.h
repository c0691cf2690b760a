#pragma once

// A small pricing document in the provider's Markdown shape: a prose
// preamble, the standard section with a short table and a long-context table,
// and the batch section that ends it (whose rows must never be read).

#include <string>

namespace wrenlow::testing {

inline const std::string shortTable =
    "| Model | Input | Output | Cached input |\n"
    "| --- | --- | --- | --- |\n";

inline const std::string longTable =
    "| Model | Short context input | Short context output | Short context cached input | Short context 30m write "
    "| Short context 12h write | Long context input | Long context output | Long context cached input "
    "| Long context 30m write | Long context 12h write |\n"
    "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n";

// The standard section holding these lines, framed as in the real document.
inline std::string pricingDocument(const std::string& standardSection) {
    return "# Pricing\n\nPrices per 1M tokens.\n\n### Standard pricing data\n\n" + standardSection +
           "\n### Batch pricing data\n\n" + shortTable + "| gpt-batch-only | $1.00 | $2.00 | $0.50 |\n";
}

// Both tables: two short-context models, one without a cached price, and two
// long-context models of which only gpt-5.4 has consistent long rates.
inline std::string sampleDocument() {
    return pricingDocument(
        "Standard rates.\r\n\r\n" + shortTable +
        "| gpt-4o | $2.50 | $10.00 | $1.25 |\r\n"
        "| o3-mini | $1.10 | $4.40 | - |\n"
        "  | gpt-4.1-nano | $0.10 | $0.40 | $0.025 |  \n"
        "\nLong context:\n\n" + longTable +
        "| gpt-5.4 (<272K context length) | $2.50 | $15.00 | $0.25 | $3.125 | $5.00 | $5.00 | $22.50 | $0.50 "
        "| $6.25 | $10.00 |\n"
        "| gpt-5.4-pro | $2.00 | $8.00 | $0.50 | - | - | $4.00 | $16.00 | $0.75 | - | - |\n");
}

// The threshold sentence as a model page words it.
inline std::string modelPage(const std::string& sentence) {
    return "# GPT model\n\nA model.\n\n## Long context\n\n" + sentence + "\n";
}

}  // namespace wrenlow::testing
