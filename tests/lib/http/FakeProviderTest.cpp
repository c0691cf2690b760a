// The fake provider is what every model test stands on, so its wire format is
// checked here with the real HTTP client.
#include "http/HttpClient.h"
#include "support/FakeProvider.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using wrenlow::http::HttpClient;
using wrenlow::http::HttpError;
using wrenlow::http::Request;
using wrenlow::json::Value;
using wrenlow::test::FakeProvider;
using wrenlow::test::FakeReply;

namespace {

// Each post carries the same bearer key, sk-test, so a test can look for it in the recorded
// headers or have a provider that wants another key refuse it.
wrenlow::http::Response postRequest(const FakeProvider& provider, const Value& body) {
    return HttpClient::post(provider.responsesUrl(), body.dump(),
                            {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-test"}});
}

// A small body with an empty input list; the model is a parameter so that a test can tell an
// echoed name from a scripted one.
Value request(const std::string& model = "gpt-4o") {
    return Value{{"model", model}, {"input", Value::array()}};
}

}  // namespace

TEST(FakeProvider, ServesScriptedRepliesInOrderAndRecordsBodies) {
    FakeProvider provider;
    // The text given beside the two calls becomes a message item ahead of them, hence three output
    // items below.
    provider.enqueue(FakeReply::calls({{"call_a", "send_message", R"({"text":"hi"})"}, {"call_b", "list_notes", "{}"}},
                                      "Looking."));
    provider.enqueue(FakeReply::text("Done.").withUsage(100, 20, 40).withServiceTier("flex").withModel("gpt-4o-2024-08-06"));

    // This reply scripts no model, tier or usage: the model is echoed from the request, the tier
    // is "default" and the usage is 10 + 5 = 15 tokens.
    Value first = Value::parse(postRequest(provider, request()).body);
    EXPECT_EQ(first.getString("object"), "response");
    EXPECT_EQ(first.getString("model"), "gpt-4o");
    EXPECT_EQ(first.getString("service_tier"), "default");
    const auto& output = first.getArray("output");
    ASSERT_EQ(output.size(), 3u);
    EXPECT_EQ(output[0].getString("type"), "message");
    EXPECT_EQ(output[0].getArray("content")[0].getString("text"), "Looking.");
    EXPECT_EQ(output[1].getString("type"), "function_call");
    EXPECT_EQ(output[1].getString("call_id"), "call_a");
    EXPECT_EQ(output[1].getString("name"), "send_message");
    EXPECT_EQ(output[1].getString("arguments"), R"({"text":"hi"})");
    EXPECT_EQ(output[2].getString("call_id"), "call_b");
    EXPECT_EQ(first.get("usage"), Value::parse(R"({"input_tokens":10,"input_tokens_details":{"cached_tokens":0},
        "output_tokens":5,"output_tokens_details":{"reasoning_tokens":0},"total_tokens":15})"));

    // A scripted model wins over the one requested. The total is 100 + 20 = 120: the 40 cached
    // tokens are part of the input and are not added again.
    Value second = Value::parse(postRequest(provider, request("gpt-4o-mini")).body);
    EXPECT_EQ(second.getString("model"), "gpt-4o-2024-08-06");
    EXPECT_EQ(second.getString("service_tier"), "flex");
    EXPECT_EQ(second.get("usage").getLong("total_tokens"), 120);
    EXPECT_EQ(second.get("usage").get("input_tokens_details").getLong("cached_tokens"), 40);

    // Both scripted replies are used up. A further request gets a 500 with a telling message, so a
    // test that asks once too often fails at once instead of hanging.
    auto third = postRequest(provider, request());
    EXPECT_EQ(third.status, 500);
    EXPECT_EQ(Value::parse(third.body).get("error").getString("message"), "No scripted response left");

    // The request that met an empty script is recorded too, so there are three bodies.
    auto bodies = provider.requestBodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[1].getString("model"), "gpt-4o-mini");
    EXPECT_EQ(provider.responsesRequests()[0].header("Authorization"), "Bearer sk-test");
}

TEST(FakeProvider, AnswersErrorsAsTheProviderDoes) {
    FakeProvider provider;
    provider.enqueue(FakeReply::httpError(429, "Rate limit reached"));
    provider.enqueue(FakeReply::errorObject("The model failed"));
    provider.enqueue(FakeReply::malformed());
    // An empty model leaves the member out altogether, whereas a reply without withModel echoes
    // the requested name.
    provider.enqueue(FakeReply::text("no usage").withoutUsage().withModel(""));

    auto limited = postRequest(provider, request());
    EXPECT_EQ(limited.status, 429);
    Value error = Value::parse(limited.body).get("error");
    EXPECT_EQ(error.getString("message"), "Rate limit reached");
    EXPECT_EQ(error.getString("type"), "requests");
    EXPECT_EQ(error.getString("code"), "rate_limit_exceeded");
    EXPECT_TRUE(error.get("param").isNull());

    // This failure arrives with status 200, so it shows only in the body's error object.
    auto failed = postRequest(provider, request());
    EXPECT_EQ(failed.status, 200);
    EXPECT_EQ(Value::parse(failed.body).get("error").getString("message"), "The model failed");

    // The HTTP exchange itself must succeed: an HttpError from the post would be the wrong type
    // here, so only the parse may throw.
    EXPECT_THROW(Value::parse(postRequest(provider, request()).body), wrenlow::json::JsonError);

    Value bare = Value::parse(postRequest(provider, request()).body);
    EXPECT_FALSE(bare.has("usage"));
    EXPECT_FALSE(bare.has("model"));
}

TEST(FakeProvider, ChecksTheKeyWhenAskedAndStalls) {
    FakeProvider provider;
    // Nothing is scripted, yet the answer is 401 and not the 500 of an empty script: the key is
    // checked first.
    provider.requireApiKey("sk-right");
    EXPECT_EQ(postRequest(provider, request()).status, 401);

    FakeProvider stalling;
    stalling.enqueue(FakeReply::stall());
    // Built by hand because postRequest offers no way to shorten the read timeout.
    Request post;
    post.method = "POST";
    post.url = stalling.responsesUrl();
    post.body = request().dump();
    post.readTimeout = 200ms;
    EXPECT_THROW(HttpClient::send(post), HttpError);
    // Shows that the request did arrive, so the error above was a missing answer and not a failed
    // connection.
    EXPECT_TRUE(stalling.waitForResponsesRequests(1));
}

TEST(FakeProvider, ListsModels) {
    FakeProvider provider;
    // Duplicates, order and letter case must survive: four entries, with "A" still last.
    provider.setModels({"b", "a", "b", "A"});
    Value list = Value::parse(HttpClient::get(provider.modelsUrl()).body);
    EXPECT_EQ(list.getString("object"), "list");
    ASSERT_EQ(list.getArray("data").size(), 4u);
    EXPECT_EQ(list.getArray("data")[3].getString("id"), "A");
    EXPECT_EQ(list.getArray("data")[3].getString("object"), "model");
    EXPECT_EQ(HttpClient::get(provider.server().url("/v1/other")).status, 404);
}
