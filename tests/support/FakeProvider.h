#pragma once

#include "json/Value.h"
#include "support/FakeHttpServer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace wrenlow::test {

// One function call of a scripted response, as the model writes it:
// {"type":"function_call","call_id":callId,"name":name,"arguments":arguments}.
struct FakeFunctionCall {
    std::string callId;
    std::string name;
    std::string arguments = "{}";   // a JSON text inside a string, as the provider sends it
};

// One scripted answer of the Responses endpoint. Builders give the common
// shapes; the with* modifiers adjust the usage, model and tier.
//
//   provider.enqueue(FakeReply::calls({{"call_1", "send_message", R"({"text":"hi"})"}}, "Let me see."));
//   provider.enqueue(FakeReply::text("Done.").withUsage(100, 20, 40).withServiceTier("flex"));
class FakeReply {
public:
    // {"type":"message","role":"assistant","content":[{"type":"output_text","text":text}]}.
    static FakeReply text(std::string text);
    // Function calls in this order, preceded by a message item when text is not empty.
    static FakeReply calls(std::vector<FakeFunctionCall> calls, std::string text = "");
    // Any reply object as the 200 body; no usage, model or tier is added to it.
    static FakeReply object(json::Value body);
    // The provider's error body {"error":{"message","type","param","code"}} with
    // this status; type and code default to what the provider sends for it
    // (401 invalid_api_key, 429 rate_limit_exceeded, 500 server_error).
    static FakeReply httpError(unsigned status, std::string message, std::string type = "", std::string code = "");
    // Status 200 whose body carries an "error" object.
    static FakeReply errorObject(std::string message, std::string code = "server_error");
    // Status 200 with a body that is not JSON.
    static FakeReply malformed(std::string body = "{\"id\": \"resp_1\", \"output\": [");
    // Never answers (until the provider stops or releaseStalls()).
    static FakeReply stall();
    // Status 200 and a body that never ends.
    static FakeReply endless();

    // "usage": input_tokens, input_tokens_details.cached_tokens, output_tokens,
    // total_tokens = input + output. Default 10, 0, 5.
    FakeReply& withUsage(long long inputTokens, long long outputTokens, long long cachedTokens = 0);
    FakeReply& withUsage(json::Value usage);   // the member exactly as given
    FakeReply& withoutUsage();
    // "model" of the reply; default the request's "model". An empty text leaves it out.
    FakeReply& withModel(std::string model);
    FakeReply& withServiceTier(std::string tier);   // default "default"; "" leaves it out
    FakeReply& withDelay(std::chrono::milliseconds delay);
    // The body goes out a few bytes at a time with a pause between them.
    FakeReply& withTrickle(std::size_t bytes, std::chrono::milliseconds interval);

    // The HTTP answer to a request for requestedModel, numbered sequence (1, 2, ...).
    FakeResponse toHttp(const std::string& requestedModel, std::size_t sequence) const;

private:
    enum class Kind { Reply, Object, HttpError, Malformed, Stall, Endless };
    Kind kind_ = Kind::Reply;
    std::string text_;
    std::vector<FakeFunctionCall> calls_;
    json::Value body_;
    unsigned status_ = 200;
    std::optional<json::Value> usage_;
    bool usageSet_ = false;
    std::optional<std::string> model_;
    std::string serviceTier_ = "default";
    std::chrono::milliseconds delay_{0};
    std::size_t trickleBytes_ = 0;
    std::chrono::milliseconds trickleInterval_{0};
};

// The model provider as tests meet it: a real HTTP server on loopback that
// answers POST /v1/responses from a script, in order, and GET /v1/models from
// a list. Point "responsesApiUrl" at responsesUrl() and "modelsApiUrl" at
// modelsUrl(). Every Responses request is recorded with its parsed body.
class FakeProvider {
public:
    FakeProvider();

    std::string responsesUrl() const;         // http://127.0.0.1:PORT/v1/responses
    std::string modelsUrl() const;            // http://127.0.0.1:PORT/v1/models
    std::string chatCompletionsUrl() const;   // http://127.0.0.1:PORT/v1/chat/completions (not served)
    FakeHttpServer& server() { return server_; }

    // Scripted replies are used once each, in order. When the script runs out
    // the default reply answers (set with setDefaultReply); without one the
    // provider answers 500 "No scripted response left".
    void enqueue(FakeReply reply);
    void setDefaultReply(FakeReply reply);

    // When set, a request whose "Authorization" is not "Bearer " + key gets the
    // provider's 401 invalid_api_key answer.
    void requireApiKey(std::string key);

    // GET /v1/models answers {"object":"list","data":[{"id":id,"object":"model",...}]}.
    void setModels(std::vector<std::string> ids);
    // Replaces the models answer (errors, stalls, odd bodies).
    void setModelsResponse(FakeResponse response);

    // The parsed bodies of the Responses requests so far (null for a body that
    // is not JSON), and the raw requests with their headers.
    std::vector<json::Value> requestBodies() const;
    std::vector<FakeRequest> responsesRequests() const;
    std::size_t responsesRequestCount() const;
    bool waitForResponsesRequests(std::size_t count,
                                  std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

    void releaseStalls() { server_.releaseStalls(); }

private:
    FakeResponse answer(const FakeRequest& request);
    FakeResponse answerResponses(const FakeRequest& request);
    FakeResponse answerModels();

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<FakeReply> script_;
    std::size_t nextReply_ = 0;
    std::optional<FakeReply> defaultReply_;
    std::optional<std::string> apiKey_;
    std::vector<std::string> models_{"gpt-4o", "gpt-4o-mini"};
    std::optional<FakeResponse> modelsResponse_;
    std::vector<FakeRequest> requests_;
    std::vector<json::Value> bodies_;
    FakeHttpServer server_;   // last: it stops (and its handler ends) before the state above goes
};

}  // namespace wrenlow::test
