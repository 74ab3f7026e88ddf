#include "config/app_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "config/app_windows.h"
#include "platform/headless/headless_desktop.h"

namespace quor::config {
namespace {

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A public-key file of the kind the update settings hold, for a throwaway key.
std::string make_key_text(std::string_view algorithm = "Ed") {
  EXPECT_GE(sodium_init(), 0);
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(public_key, secret_key);
  std::string key_line = std::string(algorithm) + "12345678" + std::string(reinterpret_cast<char*>(public_key), 32);
  std::string file = "untrusted comment: minisign public key: 3837363534333231\n" + base64(key_line) + "\n";
  std::string text = base64(file);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

TEST(AppConfig, DeclaresTheOverlayPanelAsItsOneWindow) {
  AppConfig config = app_config();
  EXPECT_EQ(config.product_name, "Quor");
  EXPECT_EQ(config.version, "0.4.2");
  EXPECT_EQ(config.identifier.size(), 8u);
  const platform::WindowOptions& main = config.main_window;
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Quor");
  EXPECT_EQ(main.size->width, 240);
  EXPECT_EQ(main.size->height, 680);
  EXPECT_EQ(main.min_size->width, 230);
  EXPECT_EQ(main.min_size->height, 300);
  EXPECT_TRUE(main.transparent && main.always_on_top && main.visible_on_all_workspaces && main.visible);
  EXPECT_FALSE(main.decorations || main.shadow || main.skip_taskbar || main.click_through);
}

TEST(AppConfig, TheFourWindowsOpenTheirPagesWithTheirTitlesAndSizes) {
  struct Case {
    platform::WindowOptions options;
    const char* label;
    const char* page;
    const char* title;
    std::optional<platform::LogicalSize> size;
    std::optional<platform::LogicalSize> min_size;
    bool centered;
  };
  const Case cases[] = {
      {main_window(), "main", "index.html", "Quor", platform::LogicalSize{240, 680}, platform::LogicalSize{230, 300}, false},
      {dashboard_window(false), "dashboard", "dashboard.html", "Quor", platform::LogicalSize{1080, 720},
       platform::LogicalSize{820, 560}, true},
      {card_preview_window(), "card-preview", "card-preview.html", "Quor Card Preview", platform::LogicalSize{244, 340},
       std::nullopt, false},
      {draft_badges_window(), "draft-badges", "badges.html", "Quor Draft Power", std::nullopt, std::nullopt, false},
  };
  auto same = [](const std::optional<platform::LogicalSize>& a, const std::optional<platform::LogicalSize>& b) {
    return a.has_value() == b.has_value() && (!a || (a->width == b->width && a->height == b->height));
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.options.label, c.label);
    EXPECT_EQ(c.options.page, c.page) << c.label;
    EXPECT_EQ(c.options.title, c.title) << c.label;
    EXPECT_TRUE(same(c.options.size, c.size)) << c.label;
    EXPECT_TRUE(same(c.options.min_size, c.min_size)) << c.label;
    EXPECT_EQ(c.options.centered, c.centered) << c.label;
  }
  // The overlay panel can be resized by hand and focused, though it opens without the focus.
  EXPECT_TRUE(main_window().resizable && main_window().focusable);
}

TEST(AppConfig, TheLayersOverTheGameNeverTakeTheFocus) {
  for (const auto& layer : {card_preview_window(), draft_badges_window()}) {
    EXPECT_FALSE(layer.focusable) << layer.label;
    EXPECT_TRUE(layer.skip_taskbar && layer.always_on_top && layer.transparent) << layer.label;
    EXPECT_FALSE(layer.visible || layer.decorations || layer.shadow) << layer.label;
  }
  EXPECT_TRUE(draft_badges_window().click_through) << "the badge layer must not swallow the game's clicks";
  EXPECT_FALSE(card_preview_window().resizable);
  EXPECT_TRUE(dashboard_window(true).visible);
  EXPECT_FALSE(dashboard_window(false).visible);
  EXPECT_TRUE(dashboard_window(false).centered);
}

TEST(AppConfig, ParsesSemanticVersions) {
  struct Case {
    const char* text;
    bool ok;
    SemanticVersion expected;
  };
  const Case cases[] = {
      {"0.4.2", true, {0, 4, 2, "", ""}},
      {"1.10.0-beta.2+build.7", true, {1, 10, 0, "beta.2", "build.7"}},
      {"01.2.3", false, {}},
      {"1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"1.2.x", false, {}},
      {"1.2.3-", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    auto version = parse_semantic_version(c.text);
    ASSERT_EQ(version.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*version, c.expected) << c.text;
    }
  }
}

TEST(AppConfig, ReadsTheUpdateKeyOnlyInItsOwnForm) {
  std::string text = make_key_text();
  EXPECT_EQ(text.size(), 152u);
  auto key = parse_update_key(text);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->key_id, "12345678");
  EXPECT_EQ(key->public_key.size(), 32u);

  EXPECT_FALSE(parse_update_key(""));
  EXPECT_FALSE(parse_update_key("not base64 at all!"));
  EXPECT_FALSE(parse_update_key(make_key_text("RW"))) << "only Ed25519 keys";
  EXPECT_FALSE(parse_update_key(text.substr(0, 100)));
}

TEST(AppConfig, UpdateChecksFailClosedWithoutAValidKey) {
  UpdaterSettings settings{{"https://updates.quor.app/latest.json"}, ""};
  auto refused = check_updater_settings(settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "update checks are disabled: no update public key is configured");

  settings.public_key = make_key_text();
  EXPECT_TRUE(check_updater_settings(settings));
  for (const char* endpoint : {"http://updates.quor.app/latest.json", "https://updates.quor.app/latest.json?v=1"}) {
    EXPECT_FALSE(check_updater_settings({{endpoint}, settings.public_key})) << endpoint;
  }
  EXPECT_FALSE(check_updater_settings({{}, settings.public_key}));
}

TEST(AppConfig, BuildsTheContextRecord) {
  GeneratedContext context = build_generated_context(pages::AssetTable());
  EXPECT_EQ(context.package.name, "Quor");
  EXPECT_EQ(context.package.package_name, "quor-overlay");
  EXPECT_EQ(context.package.version, (SemanticVersion{0, 4, 2, "", ""}));
  EXPECT_TRUE(context.assets.contains("/index.html"));
  EXPECT_TRUE(context.window_icon_png.starts_with("\x89PNG"));
  EXPECT_TRUE(context.access.allows_function("event.listen", {"draft-badges", true}));
}

TEST(AppConfig, ServesAssetsWithTheirContentTypes) {
  platform::AssetSource source = asset_source(pages::AssetTable());
  auto page = source("/dashboard.html?tab=1");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  EXPECT_TRUE(page->bytes.starts_with("<!doctype html>"));
  auto mark = source("/assets/quor-mark.svg");
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->content_type, "image/svg+xml");
  EXPECT_TRUE(source("/")) << "the root is the overlay page";
  EXPECT_FALSE(source("/missing.html"));
}

// The context applied to a desktop: what each window's page may and may not do.
class AppliedContext : public ::testing::Test {
 protected:
  void SetUp() override {
    context = build_generated_context(pages::AssetTable());
    apply_context(context, desktop);
    for (const auto& options : {main_window(), dashboard_window(false), card_preview_window(), draft_badges_window()}) {
      ASSERT_TRUE(desktop.create_window(options));
    }
    platform::WindowOptions stray = card_preview_window();
    stray.label = "stray";
    ASSERT_TRUE(desktop.create_window(stray));
    desktop.set_command_handler([](const platform::CommandRequest& request) -> std::optional<platform::CommandResult> {
      if (request.name == "get_version") return std::string(R"("v0.4.2")");
      return std::nullopt;
    });
  }

  std::pair<bool, std::string> call(std::string_view window, std::string_view name, std::string_view args = "{}") {
    auto envelope = desktop.call_from_page(window, name, args);
    auto parsed = nlohmann::json::parse(envelope.value());
    if (parsed["ok"] == true) return {true, parsed["value"].dump()};
    return {false, parsed["error"].get<std::string>()};
  }

  GeneratedContext context;
  platform::HeadlessDesktop desktop;
};

TEST_F(AppliedContext, EveryAppWindowMayListenAndQueryButNotChangeWindows) {
  for (auto window : kAppWindows) {
    EXPECT_TRUE(call(window, "get_version").first) << window;
    EXPECT_TRUE(call(window, "framework:event.listen", R"({"event":"draft-update"})").first) << window;
    EXPECT_FALSE(call(window, "framework:app.version").first) << window;
    for (const char* change : {"window.hide", "window.set_position", "window.set_size", "window.set_always_on_top",
                               "window.show", "window.set_ignore_cursor_events"}) {
      auto [ok, error] = call(window, std::string("framework:") + change, R"({"x":1,"y":1,"width":9,"height":9,"enabled":true})");
      EXPECT_FALSE(ok) << window << " " << change;
      EXPECT_NE(error.find("is not allowed"), std::string::npos) << error;
    }
  }
  EXPECT_EQ(*desktop.outer_position("main"), (platform::PhysicalPosition{0, 0})) << "no refused call moved a window";
}

TEST_F(AppliedContext, AWindowOutsideTheFourGetsNothing) {
  EXPECT_FALSE(call("stray", "get_version").first);
  EXPECT_FALSE(call("stray", "framework:event.listen", R"({"event":"draft-update"})").first);
}

TEST_F(AppliedContext, UpdateChecksAreAllowedInTheOverlayAndRefusedWithoutAKey) {
  if (!context.config.updater.public_key.empty()) GTEST_SKIP() << "this build carries an update key";
  auto [ok, error] = call(kMainWindow, "framework:updater.check");
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "update checks are disabled: no update public key is configured");
  for (auto window : {kDashboardWindow, kCardPreviewWindow}) {
    auto [other_ok, refused] = call(window, "framework:updater.check");
    EXPECT_FALSE(other_ok);
    EXPECT_NE(refused.find("is not allowed"), std::string::npos) << window << ": " << refused;
  }
}

}  // namespace
}  // namespace quor::config
