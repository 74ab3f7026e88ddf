/*
 * Exercises the bridge between pages and program on a headless desktop, without real windows. The
 * fixture creates three windows with different rights and a command handler that logs what reaches
 * it. Tests post messages as a page would and read the reply envelope, or emit events and look at
 * what each window received. Work queued by other threads arrives only once the main thread drains
 * the queue or runs the loop, so those tests do one or the other before checking results.
 */
#include "platform/bridge.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "platform/headless/headless_desktop.h"

namespace quor::platform {
namespace {

using nlohmann::json;

// The reply a page receives: resolved with `value`, or rejected with `error`.
struct PageReply {
  bool ok = false;
  json value;
  std::string error;
};

// Unpacks {"ok":true,"value":...} or {"ok":false,"error":"..."}. A missing envelope is recorded as
// a test failure and read as a rejection with an empty error, so the caller can go on without
// touching an empty optional.
PageReply read(const std::optional<std::string>& envelope) {
  EXPECT_TRUE(envelope.has_value()) << "the call was not answered";
  if (!envelope) return {};
  json parsed = json::parse(*envelope);
  if (parsed["ok"] == true) return {true, parsed["value"], {}};
  return {false, nullptr, parsed["error"].get<std::string>()};
}

// GoogleTest builds a new fixture object for each test, so subscriptions, events and the call log
// never carry over from one test to the next.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::string label : {"main", "dashboard", "other"}) {
      WindowOptions options;
      options.label = label;
      options.page = label + ".html";
      ASSERT_TRUE(desktop.create_window(options));
    }
    // The rights differ by window on purpose: main has everything granted here, dashboard lacks
    // updater.check, and other has nothing. The refusal cases depend on these differences.
    AccessRules rules;
    rules.allow_commands({"main", "dashboard"});
    for (const char* function : {"event.listen", "event.emit", "event.emit_to", "window.inner_size", "process.exit"}) {
      rules.grant(function, {"main", "dashboard"});
    }
    rules.grant("updater.check", {"main"});
    desktop.set_access_rules(rules);
    desktop.set_command_handler([this](const CommandRequest& request) -> std::optional<CommandResult> {
      // Logged before a reply is chosen, so the log shows that a request got this far even when it
      // then fails or throws. An entry reads like "echo@dashboard {...}".
      calls.push_back(std::string(request.name) + "@" + request.caller.window_label + " " + std::string(request.args_json));
      if (request.name == "echo") return std::string(request.args_json);
      if (request.name == "broken") return fail("Deck \"x\" is not valid");
      if (request.name == "garbled") return std::string("{not json");
      if (request.name == "throws") throw std::runtime_error("boom");
      if (request.name == "sized") {
        // A JSON string whose text is exactly args.bytes long.
        auto bytes = json::parse(request.args_json)["bytes"].get<size_t>();
        // The two quotes count towards the size: 2 gives the empty string "" and 10 gives eight
        // x's. A value below 2 would wrap around in the unsigned subtraction.
        return "\"" + std::string(bytes - 2, 'x') + "\"";
      }
      // No result means the command is unknown; the page then sees "Command nope not found".
      return std::nullopt;
    });
  }

  HeadlessDesktop desktop;
  std::vector<std::string> calls;
};

TEST_F(BridgeTest, CommandsAnswerWithTheHandlersReplyAndKnowTheirWindow) {
  PageReply reply = read(desktop.call_from_page("dashboard", "echo", R"({"chosenId":12,"label":"main"})"));
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value, json::parse(R"({"chosenId":12,"label":"main"})"));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].starts_with("echo@dashboard ")) << "the caller is the window, whatever the page claims";
}

TEST_F(BridgeTest, FailuresReachThePageAsRejectionTexts) {
  struct Case {
    const char* window;
    const char* command;
    bool own_page;
    std::string error;
  };
  // The texts also pin down which check answers. An unknown framework function is reported as not
  // found although it was never granted, a known one without a grant as not allowed, and a granted
  // one that nobody supplied as not available. A call from a foreign page is refused even where
  // the window holds the grant.
  const Case cases[] = {
      {"main", "broken", true, "Deck \"x\" is not valid"},
      {"main", "nope", true, "Command nope not found"},
      {"main", "garbled", true, "the reply is not valid JSON"},
      {"main", "throws", true, "boom"},
      {"other", "echo", true, "command echo is not allowed in window other"},
      {"main", "echo", false, "request refused: it did not come from an application page"},
      {"main", "framework:window.set_position", true, "framework function window.set_position is not allowed in window main"},
      {"dashboard", "framework:updater.check", true, "framework function updater.check is not allowed in window dashboard"},
      {"main", "framework:no.such", true, "framework function no.such not found"},
      {"main", "framework:event.listen", false, "request refused: it did not come from an application page"},
      {"main", "framework:event.listen", true, "argument event must be a string"},
      {"main", "framework:updater.check", true, "framework function updater.check is not available"},
  };
  for (const auto& c : cases) {
    PageReply reply = read(desktop.call_from_page(c.window, c.command, "{}", c.own_page));
    EXPECT_FALSE(reply.ok) << c.command;
    EXPECT_EQ(reply.error, c.error) << c.window << " " << c.command;
  }
  // Log entries hold "name@window", so a search for "@other" finds any command that got through
  // from the window without grants.
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& call) { return call.find("@other") != std::string::npos; }))
      << "a refused request never reaches the handler";
}

TEST_F(BridgeTest, MalformedMessagesAreRefused) {
  // In turn: no JSON at all, JSON that is not an object, an object without a command, and
  // arguments that are not an object.
  for (const char* message : {"not json", "[]", R"({"args":{}})", R"({"cmd":"echo","args":[1]})"}) {
    EXPECT_FALSE(read(*desktop.post_from_page("main", message)).ok) << message;
  }
  // Writing a value out recurses once per level: a message nested deeper than any
  // page sends is refused, not walked until the stack runs out.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_EQ(read(*desktop.post_from_page("main", R"({"cmd":"echo","args":{"a":)" + deep + "}}")).error,
            "the bridge message is nested too deeply");
  // A message over the size cap is refused unread; one just under it still arrives.
  auto message_of_size = [](size_t bytes) {
    // Pads the string argument with x's until the whole message is exactly `bytes` long. Head and
    // tail take 30 bytes together, so smaller sizes would wrap around in the subtraction.
    const std::string head = R"({"cmd":"echo","args":{"a":")", tail = "\"}}";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
  };
  EXPECT_EQ(read(*desktop.post_from_page("main", message_of_size(kMaxPageMessageBytes + 1))).error,
            "the bridge message is too large");
  // The cap is inclusive: a message of exactly this size passes, while one byte more was refused
  // above.
  EXPECT_TRUE(read(*desktop.post_from_page("main", message_of_size(kMaxPageMessageBytes))).ok);
  // Sixty arrays inside the two enclosing objects make 62 levels, which must stay within the depth
  // limit.
  const std::string nested = std::string(60, '[') + std::string(60, ']');
  EXPECT_TRUE(read(*desktop.post_from_page("main", R"({"cmd":"echo","args":{"a":)" + nested + "}}")).ok);

  // A page token, when the backend has one, must match.
  EXPECT_EQ(read(*desktop.post_from_page("main", R"({"cmd":"echo","token":"guess"})", true, "secret")).error,
            "request refused: it did not come from an application page");
  // Both calls claim to come from an application page, so the token alone decides between them.
  EXPECT_TRUE(read(*desktop.post_from_page("main", R"({"cmd":"echo","token":"secret"})", true, "secret")).ok);
}

// A reply is capped as a message is: a page is never sent more than it can take.
TEST_F(BridgeTest, RepliesOverTheCapAreRefused) {
  struct Case {
    size_t bytes;
    bool sent;
  };
  // The cap covers the reply's JSON text, quotes included, and is inclusive as well: the limit
  // itself is sent and one byte more is refused. The last case is 200 MiB.
  const Case cases[] = {{2, true}, {kMaxPageReplyBytes, true}, {kMaxPageReplyBytes + 1, false}, {200u << 20, false}};
  for (const Case& c : cases) {
    PageReply reply = read(desktop.call_from_page("main", "sized", json{{"bytes", c.bytes}}.dump()));
    EXPECT_EQ(reply.ok, c.sent) << c.bytes;
    if (c.sent) {
      EXPECT_EQ(reply.value.get<std::string>().size(), c.bytes - 2);
    } else {
      EXPECT_EQ(reply.error, "the reply is too large") << c.bytes;
    }
  }
}

TEST_F(BridgeTest, EventsReachEveryWindowInEmissionOrderFromAnyThread) {
  ASSERT_TRUE(desktop.emit("activity-update", R"("draft")"));
  std::thread watcher([&] {
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(desktop.emit("draft-update", json{{"pick", i}}.dump()));
  });
  // Joining first ensures that all fifty events are queued before "idle" is emitted. The main
  // thread's own event must not overtake them.
  watcher.join();
  ASSERT_TRUE(desktop.emit("activity-update", R"("idle")"));  // on the main thread, after the queued ones
  desktop.drain();

  for (const char* window : {"main", "dashboard", "other"}) {
    auto events = desktop.events_received(window);
    // One "draft", fifty picks and one "idle" make 52; the picks therefore start at index 1.
    ASSERT_EQ(events.size(), 52u) << window;
    EXPECT_EQ(events.front(), (std::pair<std::string, std::string>{"activity-update", R"("draft")"}));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(json::parse(events[i + 1].second)["pick"], i);
    EXPECT_EQ(events.back().second, R"("idle")");
  }
  // The space makes the first name invalid; the second call has a good name but a payload that
  // does not parse.
  EXPECT_FALSE(desktop.emit("draft update", "null")) << "event names are words";
  EXPECT_FALSE(desktop.emit("draft-update", "{oops")) << "payloads are JSON";
}

TEST_F(BridgeTest, EventsEmittedByThreadsWhileTheLoopRunsReachEveryWindowInOneOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 100;
  // run() occupies the main thread until exit is called, so a separate thread has to wait for the
  // emitters. It asks for the exit only after the last emit, and the test expects all 400 events
  // to be delivered even so.
  std::thread coordinator([&] {
    std::vector<std::thread> emitters;
    for (int t = 0; t < kThreads; ++t) {
      emitters.emplace_back([&, t] {
        for (int n = 0; n < kEach; ++n) EXPECT_TRUE(desktop.emit("draft-update", json{{"t", t}, {"n", n}}.dump()));
      });
    }
    for (auto& emitter : emitters) emitter.join();
    desktop.exit(0);
  });
  EXPECT_EQ(desktop.run(), 0);
  coordinator.join();

  const auto reference = desktop.events_received("main");
  ASSERT_EQ(reference.size(), size_t{kThreads * kEach});
  // Holds the number expected next from each thread. Threads may interleave freely, but after n =
  // 0 from thread 2 the next event from thread 2 must carry n = 1.
  std::vector<int> next(kThreads, 0);
  for (const auto& [event, payload] : reference) {
    json seen = json::parse(payload);
    EXPECT_EQ(seen["n"], next[seen["t"].get<int>()]++) << "each thread's events keep their order";
  }
  for (const char* window : {"dashboard", "other"}) {
    EXPECT_EQ(desktop.events_received(window), reference) << "every window sees the same order";
  }
}

TEST_F(BridgeTest, PagesSubscribeThroughGrantedFrameworkFunctions) {
  // The same window subscribes to the same event twice, so an id derived from those two alone
  // would not pass.
  PageReply first = read(desktop.call_from_page("main", "framework:event.listen", R"({"event":"draft-update"})"));
  PageReply second = read(desktop.call_from_page("main", "framework:event.listen", R"({"event":"draft-update"})"));
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_NE(first.value, second.value) << "each subscription has its own id";
}

// Sending events, reading the window and ending the process are granted in this table,
// yet nothing carries them out: no window of the program may call them.
TEST_F(BridgeTest, FunctionsNoWindowMayCallAreNotCarriedOutEvenWhenGranted) {
  // Hides the fixture's call log of the same name within this test.
  const std::pair<const char*, const char*> calls[] = {
      {"event.emit_to", R"({"target":"main","event":"ping","payload":[1]})"},
      {"event.emit", R"({"event":"ping","payload":[1]})"},
      {"window.inner_size", "{}"},
      {"process.exit", R"({"code":3})"},
  };
  for (const auto& [function, args] : calls) {
    PageReply reply = read(desktop.call_from_page("dashboard", std::string("framework:") + function, args));
    EXPECT_EQ(reply.error, std::string("framework function ") + function + " is not available") << function;
  }
  // An event or exit that was merely queued would take effect here; without draining, the checks
  // below could pass too early.
  desktop.drain();
  EXPECT_TRUE(desktop.events_received("main").empty());
  EXPECT_FALSE(desktop.exit_code().has_value());
}

TEST_F(BridgeTest, SuppliedFunctionsMayAnswerLaterFromAnotherThread) {
  std::thread worker;
  ASSERT_TRUE(desktop.provide_framework_function("updater.check", [&](const CommandRequest&, Reply reply) {
    // The reply is captured by copy because the callback returns while the worker may still need
    // it.
    worker = std::thread([reply] { reply.resolve(R"({"version":"0.5.0"})"); });
  }));
  auto answer = desktop.post_from_page("main", R"({"cmd":"framework:updater.check"})");
  // After the join the worker has surely resolved the reply, so an answer that is still empty is
  // waiting in the queue and not on a slow thread.
  worker.join();
  EXPECT_FALSE(answer->has_value()) << "the answer travels back through the main thread's queue";
  desktop.drain();
  PageReply reply = read(*answer);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value["version"], "0.5.0");
  EXPECT_FALSE(desktop.provide_framework_function("updater.teleport", {})) << "only catalogue functions";
}

TEST_F(BridgeTest, ADroppedReplyRejectsTheCall) {
  // The callback returns without using its Reply. The page must still get a rejection, or its call
  // would stay pending forever.
  ASSERT_TRUE(desktop.provide_framework_function("updater.check", [](const CommandRequest&, Reply) {}));
  PageReply reply = read(desktop.call_from_page("main", "framework:updater.check"));
  EXPECT_EQ(reply.error, "the call was dropped without an answer");
}

TEST_F(BridgeTest, ChannelMessagesGoToOneWindow) {
  ASSERT_TRUE(desktop.send_to_channel("main", 3, R"({"event":"Progress","chunkLength":10})"));
  // Three windows exist, yet a single message is recorded. Comparing parsed JSON below leaves key
  // order and spacing open.
  ASSERT_EQ(desktop.page_messages().size(), 1u);
  EXPECT_EQ(json::parse(desktop.page_messages()[0].message_json),
            json::parse(R"({"kind":"channel","id":3,"payload":{"event":"Progress","chunkLength":10}})"));
  EXPECT_FALSE(desktop.send_to_channel("nope", 3, "null"));
}

// Refusal is the default: the fixture grants main both of these, and a table without grants allows
// neither.
TEST(AccessRules, AnEmptyTableRefusesEverything) {
  AccessRules rules;
  CallerInfo caller{"main", true};
  EXPECT_FALSE(rules.allows_command(caller));
  EXPECT_FALSE(rules.allows_function("event.listen", caller));
}

}  // namespace
}  // namespace quor::platform
