#include "config/app_windows.h"

namespace quor::config {

platform::WindowOptions main_window() {
  platform::WindowOptions w;
  w.label = kMainWindow;
  w.page = "index.html";
  w.title = "Quor";
  w.size = platform::LogicalSize{240, 680};
  w.min_size = platform::LogicalSize{230, 300};
  w.transparent = true;
  w.background = "#0e1118";
  w.decorations = false;
  w.shadow = false;
  w.always_on_top = true;
  w.visible_on_all_workspaces = true;
  w.skip_taskbar = false;
  w.focusable = true;
  w.visible = true;
  return w;
}

platform::WindowOptions dashboard_window(bool visible) {
  platform::WindowOptions w;
  w.label = kDashboardWindow;
  w.page = "dashboard.html";
  w.title = "Quor";
  w.size = platform::LogicalSize{1080, 720};
  w.min_size = platform::LogicalSize{820, 560};
  w.background = "#0b0d12";
  w.centered = true;
  w.visible = visible;
  return w;
}

namespace {

platform::WindowOptions floating_layer() {
  platform::WindowOptions w;
  w.transparent = true;
  w.decorations = false;
  w.shadow = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.focusable = false;
  w.visible = false;
  return w;
}

}  // namespace

platform::WindowOptions card_preview_window() {
  platform::WindowOptions w = floating_layer();
  w.label = kCardPreviewWindow;
  w.page = "card-preview.html";
  w.title = "Quor Card Preview";
  w.background = "#0e1118";
  w.size = platform::LogicalSize{244, 340};
  w.resizable = false;
  return w;
}

platform::WindowOptions draft_badges_window() {
  platform::WindowOptions w = floating_layer();
  w.label = kDraftBadgesWindow;
  w.page = "badges.html";
  w.title = "Quor Draft Power";
  w.click_through = true;
  return w;
}

}  // namespace quor::config
