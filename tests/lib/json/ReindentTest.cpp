#include "json/Reindent.h"
#include "json/Value.h"

#include <gtest/gtest.h>

namespace wrenlow::json {
namespace {

// The laid-out compact text must be exactly what a second, pretty print gives.
TEST(Reindent, GivesThePrettyPrintOfTheCompactText) {
    const char* documents[] = {
        R"({})",
        R"([])",
        R"("text")",
        R"(12.50)",
        R"({"a":1,"b":[true,false,null],"c":{},"d":[],"e":{"f":[{}]}})",
        R"([[[]],[{"x":[1,2]}],"end"])",
        // Brackets, commas, colons, quotes and escapes inside strings stay as they are.
        R"({"k:{[,":"v,]}\"[:{","esc\\":"\\\"\u0001\n","unicode":"é✓"})",
        R"({"model":"gpt-4o","input":[{"role":"user","content":"hi, there: {ok}"}],"tool_choice":"auto"})",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        Value value = Value::parse(text);
        EXPECT_EQ(reindent(value.dump()), value.pretty());
    }
}

TEST(Reindent, KeepsEveryCharacterOfTextThatIsNotCompactJson) {
    EXPECT_EQ(reindent("]]x"), "\n]\n]x");
    EXPECT_EQ(reindent("{\"open"), "{\n  \"open");
}

}  // namespace
}  // namespace wrenlow::json
