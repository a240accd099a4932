// The page bridge, the route and the command channel in real WebKit views.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>

#include "platform/gtk/popup_window.h"
#include "platform/gtk/webext/messages.h"

#include "tests/bridge/fixture_server.h"
#include "tests/bridge/view_harness.h"

namespace {

using bridge_test::FixtureServer;
using bridge_test::Json;
using bridge_test::ViewHarness;
using platform::RawBytes;
using platform::gtk::ChannelRequest;

// Requests to this origin, which has no port, are answered by the harness route from the asset
// table and not by the fixture server.
constexpr char local_origin[] = "http://pages.localhost";

// Each page that includes this reports through the bridge whether both globals and their invoke
// functions existed when it ran. The request's name identifies the frame, and the request's origin
// is checked by the tests. Without the bridge, the invoke call throws, no request is recorded, and
// wait_for_request times out.
const char* const reporting_script = R"(<script>
  function reportBridge(name) {
    const bridge = typeof __SHELL_INTERNALS__ === 'object' && typeof __SHELL_INTERNALS__.invoke === 'function';
    const api = typeof __SHELL__ === 'object' && typeof __SHELL__.core.invoke === 'function';
    __SHELL_INTERNALS__.invoke(name, {bridge, api});
  }
</script>)";

// Answers "echo" with its arguments, "fail" with a rejection, and leaves
// everything else unanswered.
void answer_test_commands(ChannelRequest& request) {
  // JSON arguments come back unchanged. Raw bytes have no JSON form, so they are returned as a
  // string under "raw". Names other than these two get no answer, and
  // AnUnansweredRequestLeavesThePromisePending relies on that.
  if (request.name == "echo") {
    if (std::holds_alternative<Json>(request.arguments)) {
      request.responder->resolve(std::get<Json>(request.arguments));
    } else {
      const auto& bytes = std::get<RawBytes>(request.arguments).bytes;
      request.responder->resolve(Json{{"raw", std::string(bytes.begin(), bytes.end())}});
    }
  } else if (request.name == "fail") {
    // The page receives this string itself as the rejection value, not an Error object.
    request.responder->reject("it failed");
  }
}

// The harness, and with it the list of recorded requests, is shared by all tests, while each test
// gets a new fixture server on its own port.
class BridgeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.requests().clear();
    server_ = std::make_unique<FixtureServer>();
    // A host that differs from server_->origin() but uses the same server port. Pages under it are
    // cross-origin to the main pages while still being served by this fixture server.
    other_origin_ = "http://sub.localhost:" + std::to_string(server_->port());
    server_->add_page("/blank.html", "text/html", "<!doctype html><title>blank</title>");
    server_->add_page("/main.html", "text/html",
                      std::string(reporting_script) + "<script>reportBridge('main')</script><iframe src='" +
                          other_origin_ + "/frame.html'></iframe>");
    server_->add_page("/frame.html", "text/html",
                      std::string(reporting_script) + "<script>reportBridge('frame')</script>");
    // Assigning location.href only schedules the navigation, so 'after' is still sent by the
    // leaving document, and pagehide fires from it while it unloads.
    server_->add_page(
        "/leave.html", "text/html",
        "<script>addEventListener('pagehide', () => __SHELL_INTERNALS__.invoke('pagehide', {}));"
        "__SHELL_INTERNALS__.invoke('before', {});"
        "location.href = '" +
            other_origin_ +
            "/landing.html';"
            "__SHELL_INTERNALS__.invoke('after', {});</script>");
    // Leaves a remote page for the local origin, so the pagehide message comes from a remote
    // document while the frame's address is already local.
    server_->add_page(
        "/leave-to-local.html", "text/html",
        "<script>addEventListener('pagehide', () => __SHELL_INTERNALS__.invoke('pagehide', {}));"
        "location.href = 'http://pages.localhost/page.html';</script>");
    server_->add_page("/landing.html", "text/html",
                      "<script>__SHELL_INTERNALS__.invoke('landed', {})</script>");
    // A srcdoc frame has no network origin.
    server_->add_page(
        "/srcdoc.html", "text/html",
        "<iframe srcdoc=\"<script>__SHELL_INTERNALS__.invoke('srcdoc', {})</script>\"></iframe>");
  }
  void TearDown() override {
    // run_until with a predicate that is never true just runs the main loop for 50 ms, so work
    // queued by the destruction runs before the next test.
    for (WebKitWebView* view : views_) harness_.destroy_view(view);
    bridge_test::run_until([] { return false; }, 50);
  }

  // Every view made here is destroyed in TearDown. A test that destroys a view itself must call
  // create_view directly instead.
  WebKitWebView* view(const std::string& start_origin, ViewHarness::Handler handler = answer_test_commands) {
    views_.push_back(harness_.create_view(start_origin, std::move(handler)));
    return views_.back();
  }

  ViewHarness& harness_ = ViewHarness::shared();
  std::unique_ptr<FixtureServer> server_;
  std::string other_origin_;
  std::vector<WebKitWebView*> views_;
};

TEST_F(BridgeViewTest, LocalPagesComeFromTheTableWithTheBridgeInPlace) {
  WebKitWebView* local = view(local_origin);
  ASSERT_TRUE(harness_.load(local, std::string(local_origin) + "/page.html"));
  // The expected value needs the document title from the table's page.html and its earlyBridge and
  // earlyApi globals to be true.
  const auto early = harness_.evaluate(local, "[document.title, earlyBridge, earlyApi]");
  ASSERT_TRUE(early.ok) << early.error;
  EXPECT_EQ(early.value, Json::parse(R"(["local page", true, true])"));
  const auto echoed = harness_.call_async(local, "return await __SHELL_INTERNALS__.invoke('echo', {a: 1});");
  ASSERT_TRUE(echoed.ok) << echoed.error;
  EXPECT_EQ(echoed.value, Json::parse(R"({"a": 1})"));
  ASSERT_NE(harness_.find_request("echo"), nullptr);
  EXPECT_EQ(harness_.find_request("echo")->origin, local_origin);
  EXPECT_EQ(harness_.find_request("echo")->key, bridge_test::test_key);
}

TEST_F(BridgeViewTest, AViewOnAnotherOriginFetchesLocalAssetsUnderItsOwnOrigin) {
  const std::string fetch_hello = R"(
    const response = await fetch('http://pages.localhost/hello.txt');
    return [response.status, response.headers.get('content-type') !== null, await response.text()];)";
  WebKitWebView* registered = view(server_->origin());
  ASSERT_TRUE(harness_.load(registered, server_->origin() + "/blank.html"));
  const auto fetched = harness_.call_async(registered, fetch_hello);
  ASSERT_TRUE(fetched.ok) << fetched.error;
  EXPECT_EQ(fetched.value, Json::parse(R"([200, true, "hello from the table\n"])"));
  // A path missing from the table is answered with status 500, not 404. Only the status is
  // compared, so a failed call shows up as a mismatch here.
  const auto missing = harness_.call_async(
      registered, "const r = await fetch('http://pages.localhost/nope.js'); return r.status;");
  EXPECT_EQ(missing.value, 500);

  // A view the route does not know gets the local origin: the engine's CORS
  // check then refuses the response to this page.
  WebKitWebView* unknown = view("");
  ASSERT_TRUE(harness_.load(unknown, server_->origin() + "/blank.html"));
  const auto refused = harness_.call_async(unknown, fetch_hello);
  EXPECT_FALSE(refused.ok);
}

TEST_F(BridgeViewTest, OtherRequestsReachTheNetworkUnchanged) {
  WebKitWebView* remote = view(server_->origin());
  ASSERT_TRUE(harness_.load(remote, server_->origin() + "/blank.html"));
  const auto posted = harness_.call_async(remote, R"(
    const response = await fetch('/echo?x=1', {method: 'POST', headers: {'X-Test': 'v'}, body: 'abc'});
    return [response.status, response.headers.get('x-fixture'), await response.text()];)");
  ASSERT_TRUE(posted.ok) << posted.error;
  // The fixture answers 201 with an x-fixture header and a body of method, path with query, and
  // request body. This shows that each of these passed through the route unchanged.
  EXPECT_EQ(posted.value, Json::parse(R"([201, "yes", "POST /echo?x=1 abc"])"));
  const auto requests = server_->requests();
  ASSERT_FALSE(requests.empty());
  const auto& echo = requests.back();
  EXPECT_EQ(echo.header("X-Test"), "v");
  // An empty result means the route added no such header to a request that goes to the network.
  EXPECT_EQ(echo.header("X-Platform-Page-Id"), "");
  EXPECT_EQ(echo.header("Host"), "127.0.0.1:" + std::to_string(server_->port()));

  // WebSockets also go around the route. The fixture echoes each message back with an "echo:"
  // prefix.
  const auto socket = harness_.call_async(remote, R"(
    const ws = new WebSocket('ws://127.0.0.1:)" + std::to_string(server_->port()) +
                                                      R"(/ws');
    return await new Promise((resolve, reject) => {
      ws.onopen = () => ws.send('ping');
      ws.onmessage = (event) => { resolve(event.data); ws.close(); };
      ws.onerror = () => reject('websocket failed');
    });)");
  ASSERT_TRUE(socket.ok) << socket.error;
  EXPECT_EQ(socket.value, "echo:ping");
}

TEST_F(BridgeViewTest, EveryFrameHasTheBridgeFirstAndReportsItsOwnOrigin) {
  WebKitWebView* remote = view(server_->origin());
  ASSERT_TRUE(harness_.load(remote, server_->origin() + "/main.html"));
  ASSERT_TRUE(harness_.wait_for_request("main"));
  // The iframe on other_origin_ must report too, and it must report its own origin, not the
  // top-level one.
  ASSERT_TRUE(harness_.wait_for_request("frame"));
  for (const char* name : {"main", "frame"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::get<Json>(harness_.find_request(name)->arguments),
              Json::parse(R"({"bridge":true,"api":true})"));
  }
  EXPECT_EQ(harness_.find_request("main")->origin, server_->origin());
  EXPECT_EQ(harness_.find_request("frame")->origin, other_origin_);
}

TEST_F(BridgeViewTest, AMessageSentWhileNavigatingAwayCarriesTheSendersOrigin) {
  WebKitWebView* remote = view(server_->origin());
  ASSERT_TRUE(harness_.load(remote, server_->origin() + "/leave.html"));
  // Waiting for 'landed' first lets the next document run before the earlier messages are checked.
  ASSERT_TRUE(harness_.wait_for_request("landed"));
  ASSERT_TRUE(harness_.wait_for_request("pagehide", 20000));
  ASSERT_NE(harness_.find_request("before"), nullptr);
  ASSERT_NE(harness_.find_request("after"), nullptr);
  EXPECT_EQ(harness_.find_request("before")->origin, server_->origin());
  EXPECT_EQ(harness_.find_request("after")->origin, server_->origin());
  EXPECT_EQ(harness_.find_request("landed")->origin, other_origin_);
  // The leaving document still runs while the frame already shows the next
  // address; it must never be taken for the next document.
  EXPECT_NE(harness_.find_request("pagehide")->origin, other_origin_);
}

TEST_F(BridgeViewTest, APageLeavingForTheLocalOriginIsNeverAttestedLocal) {
  WebKitWebView* remote = view(server_->origin());
  ASSERT_TRUE(harness_.load(remote, server_->origin() + "/leave-to-local.html"));
  ASSERT_TRUE(harness_.wait_for_request("pagehide", 20000));
  // The frame already heads for the local address when pagehide runs, yet the message belongs to
  // the remote document.
  EXPECT_NE(harness_.find_request("pagehide")->origin, local_origin);
  // The navigation itself must still succeed and end on the local page.
  EXPECT_TRUE(bridge_test::run_until([&] {
    return std::string(webkit_web_view_get_uri(remote)) == std::string(local_origin) + "/page.html";
  }));
}

TEST_F(BridgeViewTest, DocumentsWithoutANetworkOriginReportNull) {
  WebKitWebView* remote = view(server_->origin());
  ASSERT_TRUE(harness_.load(remote, server_->origin() + "/srcdoc.html"));
  ASSERT_TRUE(harness_.wait_for_request("srcdoc"));
  // The origin of a srcdoc document is opaque, so it is reported as the string "null".
  EXPECT_EQ(harness_.find_request("srcdoc")->origin, "null");
}

TEST_F(BridgeViewTest, AnswersSettleThePromise) {
  WebKitWebView* local = view(local_origin);
  ASSERT_TRUE(harness_.load(local, std::string(local_origin) + "/page.html"));
  // Each call is wrapped so that a resolution gives {ok: true, value}, a rejected Error gives its
  // name, and any other rejection gives the value itself. Example: 17 × 1024 × 1024 = 17825792
  // characters plus the two quotes of its JSON text gives 17825794 bytes. The 3 << 20 = 3145728
  // character string stays under the limit and comes back; its length is returned in place of the
  // string itself. The subarray case shows that only the view's bytes travel, not its whole
  // buffer. BigInt cannot be stringified, so the page rejects with a TypeError.
  struct Case {
    std::string call;
    std::string expected;  // JSON of {ok, value}
  } cases[] = {
      {"__SHELL_INTERNALS__.invoke('echo', {s: 'é', n: [1, null]})",
       R"({"ok":true,"value":{"s":"é","n":[1,null]}})"},
      {"__SHELL_INTERNALS__.invoke('echo')", R"({"ok":true,"value":{}})"},
      {"__SHELL__.core.invoke('echo', {via: 'api'}, {headers: {}})", R"({"ok":true,"value":{"via":"api"}})"},
      {"__SHELL_INTERNALS__.invoke('echo', new Uint8Array([104, 105, 33]).subarray(1))",
       R"({"ok":true,"value":{"raw":"i!"}})"},
      {"__SHELL_INTERNALS__.invoke('echo', new TextEncoder().encode('xy').buffer)",
       R"({"ok":true,"value":{"raw":"xy"}})"},
      {"__SHELL_INTERNALS__.invoke('echo', {s: 'y'.repeat(3 << 20)}).then((v) => v.s.length)",
       R"({"ok":true,"value":3145728})"},
      {"__SHELL_INTERNALS__.invoke('fail', {})", R"({"ok":false,"value":"it failed"})"},
      {"__SHELL_INTERNALS__.invoke('echo', {big: 1n})", R"({"ok":false,"value":"TypeError"})"},
      {"__SHELL_INTERNALS__.invoke('a\\0b', {})",
       R"({"ok":false,"value":"the command name contains a NUL character"})"},
      {"__SHELL_INTERNALS__.invoke('echo', 'x'.repeat(17 * 1024 * 1024))",
       R"j({"ok":false,"value":"the command arguments are larger than 16 MiB (17825794 bytes)"})j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const auto result = harness_.call_async(local, "try { return {ok: true, value: await " + c.call +
                                                       "}; } catch (e) { return {ok: false, value: "
                                                       "e instanceof Error ? e.name : e}; }");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, Json::parse(c.expected));
  }
}

// Counts the command messages that reach the UI process and the largest
// argument payload among them: an emission hook sees every message before
// any view's handler does.
class ArrivingCommands {
 public:
  // The signal can only be looked up once the web view type exists, which is why the test creates
  // a view before this. The hook runs for emissions on every web view instance.
  ArrivingCommands()
      : signal_(g_signal_lookup("user-message-received", WEBKIT_TYPE_WEB_VIEW)),
        hook_(g_signal_add_emission_hook(signal_, 0, &ArrivingCommands::on_emission, this, nullptr)) {}
  // The hook is removed by its id, so copying is deleted: a copy would remove the same hook a
  // second time.
  ~ArrivingCommands() { g_signal_remove_emission_hook(signal_, hook_); }
  ArrivingCommands(const ArrivingCommands&) = delete;
  ArrivingCommands& operator=(const ArrivingCommands&) = delete;

  int count = 0;
  gsize largest_arguments = 0;

 private:
  // values[0] is the emitting view and values[1] the received message. Messages with other names
  // are let through uncounted.
  static gboolean on_emission(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto* self = static_cast<ArrivingCommands*>(data);
    auto* message = static_cast<WebKitUserMessage*>(g_value_get_object(&values[1]));
    if (g_strcmp0(webkit_user_message_get_name(message), platform::gtk::messages::command_name) != 0)
      return TRUE;
    ++self->count;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters != nullptr &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(platform::gtk::messages::command_type))) {
      // Child 1 of the command tuple holds the argument bytes, so its size is the payload as it
      // was sent.
      g_autoptr(GVariant) bytes = g_variant_get_child_value(parameters, 1);
      self->largest_arguments = std::max(self->largest_arguments, g_variant_get_size(bytes));
    }
    return TRUE;  // stay connected
  }

  guint signal_;
  gulong hook_;
};

TEST_F(BridgeViewTest, OversizedArgumentsAreRefusedInThePageBeforeTheyAreSent) {
  WebKitWebView* remote = view(server_->origin());
  ArrivingCommands arriving;  // after the first view, which defines the signal
  ASSERT_TRUE(harness_.load(remote, server_->origin() + "/blank.html"));
  // 16 << 20 = 16777216 bytes.
  constexpr std::size_t limit = std::size_t{16} << 20;
  struct Case {
    std::string call;
    std::size_t bytes;
  } cases[] = {
      {"__SHELL_INTERNALS__.invoke('echo', new Uint8Array(" + std::to_string(limit + 1) + "))", limit + 1},
      {"__SHELL_INTERNALS__.invoke('echo', new ArrayBuffer(64 << 20))", std::size_t{64} << 20},
      // JSON text: the string's quotes count.
      {"__SHELL_INTERNALS__.invoke('echo', 'x'.repeat(" + std::to_string(limit - 1) + "))", limit + 1},
      {"__SHELL_INTERNALS__.invoke('echo', {s: 'é'.repeat(9 << 20)})", (std::size_t{18} << 20) + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Unlike the table above, the rejection value is kept whole, because here it is the message
    // string itself.
    const auto result = harness_.call_async(remote, "try { return {ok: true, value: await " + c.call +
                                                        "}; } catch (e) { return {ok: false, value: e}; }");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, (Json{{"ok", false},
                                  {"value", "the command arguments are larger than 16 MiB (" +
                                                std::to_string(c.bytes) + " bytes)"}}));
  }
  // A count of zero shows that every refusal happened in the page, before any message left the web
  // process.
  EXPECT_EQ(arriving.count, 0);

  // At the limit itself the arguments still travel, raw and as JSON.
  const auto at_limit = harness_.call_async(remote, R"(
    const raw = await __SHELL_INTERNALS__.invoke('echo', new Uint8Array(16 << 20).fill(97));
    const json = await __SHELL_INTERNALS__.invoke('echo', 'y'.repeat((16 << 20) - 2));
    return [raw.raw.length, json.length];)");
  ASSERT_TRUE(at_limit.ok) << at_limit.error;
  EXPECT_EQ(at_limit.value, Json::parse("[16777216, 16777214]"));
  EXPECT_EQ(arriving.count, 2);
  EXPECT_EQ(arriving.largest_arguments, limit);
}

// A stray '%' leaves an address loadable; the origin is still the local one.
TEST_F(BridgeViewTest, ALocalDocumentWithAStrayPercentSignIsAttestedLocal) {
  for (const char* fragment : {"#50%", "#%zz", "#%"}) {
    SCOPED_TRACE(fragment);
    // Each fragment gets a new view and an empty request list, so find_request sees only this
    // iteration's echo.
    harness_.requests().clear();
    WebKitWebView* local = view(local_origin);
    ASSERT_TRUE(harness_.load(local, std::string(local_origin) + "/page.html" + fragment));
    const auto echoed = harness_.call_async(local, "return await __SHELL_INTERNALS__.invoke('echo', {});");
    ASSERT_TRUE(echoed.ok) << echoed.error;
    ASSERT_NE(harness_.find_request("echo"), nullptr);
    EXPECT_EQ(harness_.find_request("echo")->origin, local_origin);
  }
}

TEST_F(BridgeViewTest, AnUnansweredRequestLeavesThePromisePending) {
  WebKitWebView* local = view(local_origin);
  ASSERT_TRUE(harness_.load(local, std::string(local_origin) + "/page.html"));
  // 'dropped' gets no answer from answer_test_commands. The echo round trip and the 300 ms wait
  // give an answer time to arrive if one were sent, so settled must still be false.
  const auto result = harness_.call_async(local, R"(
    let settled = false;
    __SHELL_INTERNALS__.invoke('dropped', {}).then(() => settled = true, () => settled = true);
    await __SHELL_INTERNALS__.invoke('echo', {});
    await new Promise((resolve) => setTimeout(resolve, 300));
    return settled;)");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value, false);
  EXPECT_NE(harness_.find_request("dropped"), nullptr);
}

TEST_F(BridgeViewTest, TheBridgeCannotBeReplacedByThePage) {
  WebKitWebView* local = view(local_origin);
  ASSERT_TRUE(harness_.load(local, std::string(local_origin) + "/page.html"));
  // The echo returning the real arguments shows that neither the replaced global nor the replaced
  // invoke was used, and that the page's tampered JSON.stringify did not serialize the arguments.
  const auto result = harness_.call_async(local, R"(
    try { window.__SHELL_INTERNALS__ = {invoke: () => 'fake'}; } catch (e) {}
    try { __SHELL_INTERNALS__.invoke = () => 'fake'; } catch (e) {}
    JSON.stringify = () => '"tampered"';
    return await __SHELL_INTERNALS__.invoke('echo', {real: true});)");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value, Json::parse(R"({"real": true})"));

  // Neither the key nor the native post function is reachable from the page.
  const auto visible =
      harness_.evaluate(local,
                        "[typeof post, Object.getOwnPropertyNames(__SHELL_INTERNALS__).join(),"
                        " String(__SHELL_INTERNALS__.invoke), String(__SHELL__.core.invoke)].join('|')");
  ASSERT_TRUE(visible.ok) << visible.error;
  EXPECT_EQ(visible.value.get<std::string>().find(bridge_test::test_key), std::string::npos);
  // A match at position 0 means post is undefined in the page and that invoke is the only own
  // property of the bridge object.
  EXPECT_EQ(visible.value.get<std::string>().rfind("undefined|invoke|", 0), 0u) << visible.value;
}

// The engine keeps a popup's initial empty document's window, which the
// opener already holds, for a first document of the opener's origin.
TEST_F(BridgeViewTest, EveryDocumentOfAPopupSpeaksWithItsOwnOrigin) {
  server_->add_page("/opens.html", "text/html", "<title>opener</title>");
  server_->add_page("/popup.html", "text/html",
                    "<script>__SHELL_INTERNALS__.invoke(location.origin, {})</script>");
  std::vector<ChannelRequest> sent;
  // The popups pass every request to this sink, which collects them in `sent`. close_all runs
  // before `sent` goes out of scope.
  const auto popups = std::make_shared<platform::gtk::PopupWindows>(
      [&](const std::weak_ptr<platform::View>&, ChannelRequest request) {
        sent.push_back(std::move(request));
      },
      "http://pages.localhost");
  WebKitWebView* opener = view(server_->origin());
  popups->open_requests_of(opener);
  ASSERT_TRUE(harness_.load(opener, server_->origin() + "/opens.html"));
  // The same-origin popup takes the case where the initial empty document's window is kept, and
  // the cross-origin popup takes the case where it is not. Each popup's only command is named
  // after its own location.origin.
  for (const std::string& origin : {server_->origin(), other_origin_}) {
    SCOPED_TRACE(origin);
    sent.clear();
    // The trailing true gives the script a plain value, not the Window object that window.open
    // returns.
    harness_.evaluate(opener, "window.open('" + origin + "/popup.html', '', 'width=300,height=200'); true");
    ASSERT_TRUE(bridge_test::run_until([&] { return !sent.empty(); })) << "no command from the popup";
    EXPECT_EQ(sent[0].name, origin);
    EXPECT_EQ(sent[0].origin, origin);
  }
  popups->close_all();
}

TEST_F(BridgeViewTest, AViewDestroyedWithARequestPendingIsAnsweredNowhere) {
  std::shared_ptr<platform::Responder> kept;
  // Created outside view() so that TearDown does not destroy it a second time. The handler keeps
  // the responder past the view's life.
  WebKitWebView* doomed =
      harness_.create_view(local_origin, [&](ChannelRequest& request) { kept = request.responder; });
  ASSERT_TRUE(harness_.load(doomed, std::string(local_origin) + "/page.html"));
  harness_.evaluate(doomed, "__SHELL_INTERNALS__.invoke('held', {}); true");
  ASSERT_TRUE(harness_.wait_for_request("held"));
  ASSERT_NE(kept, nullptr);
  harness_.destroy_view(doomed);
  bridge_test::run_until([] { return false; }, 200);
  // Resolving after the view is gone still marks the responder answered, although no page remains
  // to receive the answer.
  kept->resolve(nullptr);
  EXPECT_TRUE(kept->answered());
  kept.reset();
  // Dropping the last reference and running the loop lets any work it queued run inside this test.
  bridge_test::run_until([] { return false; }, 100);
}

}  // namespace

int main(int argc, char** argv) {
  // GTK is initialized first, because every test creates WebKit views; gtk_init also removes the
  // GTK options it handles from argv before gtest parses the rest.
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
