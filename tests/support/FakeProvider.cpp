/*
 * Plays a model provider over HTTP for tests, with answers prepared in advance. A FakeReply only
 * describes an answer; toHttp() turns it into a FakeResponse when a request arrives, because the
 * model and the ids depend on that request. FakeProvider's handler runs on the server's connection
 * threads: it checks the key, routes by method and path, records Responses requests and picks the
 * next reply. One mutex guards the script, the settings and the records, while waiting for stalls
 * and delays happens later in the server, outside that mutex.
 */
#include "support/FakeProvider.h"

#include <utility>

namespace wrenlow::test {

namespace {

// An empty code becomes null instead of an empty string; "param" is null in every error.
json::Value errorBody(const std::string& message, const std::string& type, const std::string& code) {
    json::Value error{{"message", message}, {"type", type}, {"param", nullptr}};
    error.put("code", code.empty() ? json::Value() : json::Value(code));
    return json::Value{{"error", error}};
}

json::Value messageItem(const std::string& text, std::size_t sequence) {
    json::Value part{{"type", "output_text"}, {"annotations", json::Value::array()}, {"text", text}};
    return json::Value{{"id", "msg_" + std::to_string(sequence)},
                       {"type", "message"},
                       {"status", "completed"},
                       {"role", "assistant"},
                       {"content", json::Value(json::Array{part})}};
}

// Cached tokens are a part of the input and are not added to the total: 100 input, 20 output and
// 40 cached give a total of 120.
json::Value usageObject(long long input, long long output, long long cached) {
    return json::Value{{"input_tokens", input},
                       {"input_tokens_details", json::Value{{"cached_tokens", cached}}},
                       {"output_tokens", output},
                       {"output_tokens_details", json::Value{{"reasoning_tokens", 0}}},
                       {"total_tokens", input + output}};
}

}  // namespace

FakeReply FakeReply::text(std::string text) {
    FakeReply reply;
    reply.text_ = std::move(text);
    return reply;
}

// The kind stays Reply, as for text(); toHttp() builds the output items from the text and the
// calls together.
FakeReply FakeReply::calls(std::vector<FakeFunctionCall> calls, std::string text) {
    FakeReply reply;
    reply.calls_ = std::move(calls);
    reply.text_ = std::move(text);
    return reply;
}

FakeReply FakeReply::object(json::Value body) {
    FakeReply reply;
    reply.kind_ = Kind::Object;
    reply.body_ = std::move(body);
    return reply;
}

FakeReply FakeReply::httpError(unsigned status, std::string message, std::string type, std::string code) {
    // Only empty arguments are filled in. A 429 gives "requests" and "rate_limit_exceeded", a 503
    // gives "server_error" with a null code, and a 401 gives "invalid_request_error" with
    // "invalid_api_key".
    if (type.empty()) {
        type = status == 429 ? "requests" : status >= 500 ? "server_error" : "invalid_request_error";
    }
    if (code.empty()) {
        code = status == 401 ? "invalid_api_key" : status == 429 ? "rate_limit_exceeded" : "";
    }
    FakeReply reply;
    reply.kind_ = Kind::HttpError;
    reply.status_ = status;
    reply.body_ = errorBody(message, type, code);
    return reply;
}

FakeReply FakeReply::errorObject(std::string message, std::string code) {
    FakeReply reply;
    // Sent as an ordinary object with status 200, so a client notices the failure only by reading
    // the body.
    reply.kind_ = Kind::Object;
    reply.body_ = json::Value{{"id", "resp_error"}, {"object", "response"}, {"status", "failed"}};
    reply.body_.put("error", json::Value{{"code", code}, {"message", message}});
    return reply;
}

FakeReply FakeReply::malformed(std::string body) {
    FakeReply reply;
    reply.kind_ = Kind::Malformed;
    // The text member carries the raw body here, and toHttp() sends it without building any JSON
    // around it.
    reply.text_ = std::move(body);
    return reply;
}

FakeReply FakeReply::stall() {
    FakeReply reply;
    reply.kind_ = Kind::Stall;
    return reply;
}

FakeReply FakeReply::endless() {
    FakeReply reply;
    reply.kind_ = Kind::Endless;
    return reply;
}

FakeReply& FakeReply::withUsage(long long inputTokens, long long outputTokens, long long cachedTokens) {
    return withUsage(usageObject(inputTokens, outputTokens, cachedTokens));
}

FakeReply& FakeReply::withUsage(json::Value usage) {
    usage_ = std::move(usage);
    // Together with the optional this tells three cases apart: not set gives the default usage,
    // set with a value gives that value, and set but empty leaves the member out.
    usageSet_ = true;
    return *this;
}

FakeReply& FakeReply::withoutUsage() {
    usage_.reset();
    usageSet_ = true;
    return *this;
}

FakeReply& FakeReply::withModel(std::string model) {
    model_ = std::move(model);
    return *this;
}

FakeReply& FakeReply::withServiceTier(std::string tier) {
    serviceTier_ = std::move(tier);
    return *this;
}

// Has no effect on stall() and endless(), whose answers leave toHttp() before the delay and
// trickle are copied.
FakeReply& FakeReply::withDelay(std::chrono::milliseconds delay) {
    delay_ = delay;
    return *this;
}

FakeReply& FakeReply::withTrickle(std::size_t bytes, std::chrono::milliseconds interval) {
    trickleBytes_ = bytes;
    trickleInterval_ = interval;
    return *this;
}

// Changes nothing in the reply, so the default reply can answer any number of requests, each with
// ids from its own sequence number.
FakeResponse FakeReply::toHttp(const std::string& requestedModel, std::size_t sequence) const {
    FakeResponse response;
    switch (kind_) {
        case Kind::Stall:
            response.stall = true;
            return response;
        case Kind::Endless:
            // The body is left empty; the server then repeats a block of spaces under the JSON
            // content type.
            response = FakeResponse::json("");
            response.endless = true;
            return response;
        case Kind::Malformed:
            response = FakeResponse::json(text_);
            break;
        case Kind::HttpError:
            response = FakeResponse::json(body_.dump(), status_);
            break;
        case Kind::Object:
            response = FakeResponse::json(body_.dump());
            break;
        case Kind::Reply: {
            json::Array output;
            // A reply with neither text nor calls still gets a message with empty text, so the
            // output is never empty. Calls without text stand alone.
            if (!text_.empty() || calls_.empty()) output.push_back(messageItem(text_, sequence));
            std::size_t index = 0;
            for (const auto& call : calls_) {
                // The id joins the request's number and the call's place, both counted from 1: the
                // second call in the answer to request 3 is "fc_3_2".
                output.push_back(json::Value{{"id", "fc_" + std::to_string(sequence) + "_" + std::to_string(++index)},
                                             {"type", "function_call"},
                                             {"status", "completed"},
                                             {"arguments", call.arguments},
                                             {"call_id", call.callId},
                                             {"name", call.name}});
            }
            json::Value body{{"id", "resp_" + std::to_string(sequence)},
                             {"object", "response"},
                             {"created_at", 1767225600},
                             {"status", "completed"},
                             {"error", nullptr}};
            // An unset model echoes the requested one, while a model set to an empty text stays
            // empty and is left out below.
            std::string model = model_.value_or(requestedModel);
            if (!model.empty()) body.put("model", model);
            body.put("output", json::Value(std::move(output)));
            if (!serviceTier_.empty()) body.put("service_tier", serviceTier_);
            if (!usageSet_) {
                body.put("usage", usageObject(10, 5, 0));
            } else if (usage_) {
                body.put("usage", *usage_);
            }
            response = FakeResponse::json(body.dump());
            break;
        }
    }
    // Reached by the kinds that break out of the switch, so errors and malformed bodies can be
    // delayed or trickled too.
    response.delay = delay_;
    response.trickleBytes = trickleBytes_;
    response.trickleInterval = trickleInterval_;
    return response;
}

// The server starts accepting while this member is built, and its handler uses the others through
// this. They must therefore be declared before it, so that they exist by then.
FakeProvider::FakeProvider() : server_([this](const FakeRequest& request) { return answer(request); }) {}

std::string FakeProvider::responsesUrl() const { return server_.url("/v1/responses"); }
std::string FakeProvider::modelsUrl() const { return server_.url("/v1/models"); }
std::string FakeProvider::chatCompletionsUrl() const { return server_.url("/v1/chat/completions"); }

// Used replies stay in the script and an index moves past them. One added after the script ran out
// is therefore served next, ahead of the default reply.
void FakeProvider::enqueue(FakeReply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

void FakeProvider::setDefaultReply(FakeReply reply) {
    std::lock_guard lock(mutex_);
    defaultReply_ = std::move(reply);
}

void FakeProvider::requireApiKey(std::string key) {
    std::lock_guard lock(mutex_);
    apiKey_ = std::move(key);
}

void FakeProvider::setModels(std::vector<std::string> ids) {
    std::lock_guard lock(mutex_);
    models_ = std::move(ids);
    // Drops an answer given to setModelsResponse(), which would otherwise keep hiding the list.
    modelsResponse_.reset();
}

void FakeProvider::setModelsResponse(FakeResponse response) {
    std::lock_guard lock(mutex_);
    modelsResponse_ = std::move(response);
}

// Bodies and requests are appended together, so the same index in responsesRequests() is the same
// request.
std::vector<json::Value> FakeProvider::requestBodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
}

std::vector<FakeRequest> FakeProvider::responsesRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Requests turned away for a wrong key are not counted here, though the server's own log has them.
std::size_t FakeProvider::responsesRequestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool FakeProvider::waitForResponsesRequests(std::size_t count, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, deadline, [&] { return requests_.size() >= count; });
}

FakeResponse FakeProvider::answer(const FakeRequest& request) {
    {
        // The lock ends with this block because answerResponses() and answerModels() take the same
        // mutex, and locking it twice on one thread would deadlock.
        std::lock_guard lock(mutex_);
        // A missing header gives an empty optional, which differs from any text, so it is refused
        // as well. The check comes before routing and covers every path.
        if (apiKey_ && request.header("Authorization") != "Bearer " + *apiKey_) {
            return FakeResponse::json(errorBody("Incorrect API key provided.", "invalid_request_error",
                                                "invalid_api_key").dump(),
                                      401);
        }
    }
    if (request.method == "POST" && request.path() == "/v1/responses") return answerResponses(request);
    if (request.method == "GET" && request.path() == "/v1/models") return answerModels();
    return FakeResponse::json(
        errorBody("Invalid URL (" + request.method + " " + request.path() + ")", "invalid_request_error", "").dump(),
        404);
}

FakeResponse FakeProvider::answerResponses(const FakeRequest& request) {
    json::Value body;
    // Parsing is done before the lock is taken. Text that is not JSON is recorded as null, which
    // keeps the two records the same length.
    try {
        body = json::Value::parse(request.body);
    } catch (const json::JsonError&) {
        body = json::Value();
    }
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    bodies_.push_back(body);
    // Taken after the request was added, so the first one is number 1.
    std::size_t sequence = requests_.size();
    arrived_.notify_all();
    // Also catches valid JSON that is not an object, such as an array. The request is recorded but
    // uses up no scripted reply, so the first scripted reply after one such request has the id
    // "resp_2".
    if (!body.isObject()) {
        return FakeResponse::json(
            errorBody("We could not parse the JSON body of your request.", "invalid_request_error", "").dump(), 400);
    }
    std::string model = body.optString("model");
    // Choosing and advancing under the lock gives concurrent requests different replies, in the
    // order in which they were recorded.
    if (nextReply_ < script_.size()) return script_[nextReply_++].toHttp(model, sequence);
    if (defaultReply_) return defaultReply_->toHttp(model, sequence);
    return FakeResponse::json(errorBody("No scripted response left", "server_error", "").dump(), 500);
}

FakeResponse FakeProvider::answerModels() {
    std::lock_guard lock(mutex_);
    // Returned as a copy and kept, so each later request gets the same answer until it is replaced
    // or setModels() is called.
    if (modelsResponse_) return *modelsResponse_;
    json::Array data;
    for (const auto& id : models_) {
        data.push_back(json::Value{{"id", id}, {"object", "model"}, {"created", 1686935002}, {"owned_by", "system"}});
    }
    return FakeResponse::json(json::Value{{"object", "list"}, {"data", json::Value(std::move(data))}}.dump());
}

}  // namespace wrenlow::test
