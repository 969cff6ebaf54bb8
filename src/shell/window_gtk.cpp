/*
 * Implements DesktopWindow in two ways, chosen by CHORWELL_HAVE_WINDOW. With it, a GTK top-level
 * window holds a WebKit view, and Impl also serves as the FileDialogs object. Without it, every
 * call returns an error and Available is false. Run records its window in window_ only while
 * gtk_main is running, and dialogs can be asked for only in that span. A dialog request from any
 * thread goes into a DialogRequest on the caller's stack and is handed to the default main
 * context; the caller then blocks on its promise until RunDialog sets the answer on the GTK
 * thread.
 */
#include "shell/window.h"

#include <atomic>
#include <cstdlib>

#ifdef CHORWELL_HAVE_WINDOW

#include <csignal>
#include <future>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace chorwell {
namespace {

// Stays installed until Run removes it, so the removal always finds it.
gboolean QuitOnSignal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

// One dialog, run on the GTK main thread.
struct DialogRequest {
  GtkWindow* parent;
  bool save;
  std::string title;
  std::string proposedName;
  std::vector<FileFilter> filters;
  std::promise<std::string> answer;
};

// Runs a native chooser modally and answers with the chosen local path, or with an empty string
// when the dialog is cancelled or the choice has no local file name. Setting the promise is the
// last use of request, because the caller may destroy it as soon as the answer arrives.
gboolean RunDialog(gpointer data) {
  auto* request = static_cast<DialogRequest*>(data);
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      request->title.c_str(), request->parent,
      request->save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, request->save ? "저장" : "열기",
      "취소");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  if (request->save) {
    // GTK asks before a save replaces an existing file, so the caller receives a path that is
    // already confirmed.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request->proposedName.empty()) gtk_file_chooser_set_current_name(chooser, request->proposedName.c_str());
  }
  for (const auto& f : request->filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.displayName.c_str());
    gtk_file_filter_add_pattern(filter, f.pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  std::string path;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(chooser)) {
      path = name;
      g_free(name);
    }
  }
  g_object_unref(native);
  request->answer.set_value(path);
  return G_SOURCE_REMOVE;
}

}  // namespace

class DesktopWindow::Impl final : public FileDialogs {
 public:
  Result<std::string> OpenFile(const std::string& title, const std::vector<FileFilter>& filters) override {
    return Ask(false, title, "", filters);
  }
  Result<std::string> SaveFile(const std::string& title, const std::string& proposedName,
                               const std::vector<FileFilter>& filters) override {
    return Ask(true, title, proposedName, filters);
  }

  Status Run(const WindowOptions& options, const std::string& url) {
    // Fails when no display connection can be made, even if Available saw a display variable.
    if (!gtk_init_check(nullptr, nullptr)) return Fail("창을 열 수 없습니다: 디스플레이에 연결할 수 없습니다");

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", options.dataDir.c_str(), "base-cache-directory",
        (options.dataDir + "/cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    const GdkRGBA background{0.0, 27.0 / 255.0, 51.0 / 255.0, 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, options.width, options.height);
    GdkGeometry hints{};
    hints.min_width = options.minWidth;
    hints.min_height = options.minHeight;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(widget), view);
    g_signal_connect(widget, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // SIGTERM and SIGINT end the loop through the GLib main loop rather than an async handler, so
    // gtk_main_quit runs on the GTK thread.
    const guint term = g_unix_signal_add(SIGTERM, QuitOnSignal, nullptr);
    const guint interrupt = g_unix_signal_add(SIGINT, QuitOnSignal, nullptr);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    gtk_widget_show_all(widget);
    // Published only for the span of gtk_main, so Ask refuses dialogs before the window exists and
    // after the loop has ended.
    window_ = window;
    gtk_main();
    window_ = nullptr;

    g_source_remove(term);
    g_source_remove(interrupt);
    g_object_unref(context);
    g_object_unref(data);
    return Ok();
  }

 private:
  Result<std::string> Ask(bool save, const std::string& title, const std::string& proposedName,
                          const std::vector<FileFilter>& filters) {
    // Without the running loop nothing would ever run the dialog, so the request fails at once
    // instead of waiting forever.
    if (!window_) return Fail("파일 대화 상자를 열 수 없습니다: 창이 없습니다");
    // The request lives in this stack frame, and this call does not return until RunDialog has set
    // the answer.
    DialogRequest request{window_, save, title, proposedName, filters, {}};
    auto answer = request.answer.get_future();
    // With the default context, a call from the GTK thread runs RunDialog right away; a call from
    // any other thread is queued to the main loop.
    g_main_context_invoke(nullptr, RunDialog, &request);
    return answer.get();
  }

  // Written by Run on the GTK thread and read by Ask on any thread, hence atomic.
  std::atomic<GtkWindow*> window_{nullptr};
};

// True when either variable is set, even to an empty value; whether a display can really be opened
// is learned only in Run.
bool DesktopWindow::Available() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

DesktopWindow::DesktopWindow() : impl_(std::make_unique<Impl>()) {}
DesktopWindow::~DesktopWindow() = default;
Status DesktopWindow::Run(const WindowOptions& options, const std::string& url) { return impl_->Run(options, url); }
FileDialogs& DesktopWindow::dialogs() { return *impl_; }

}  // namespace chorwell

#else

namespace chorwell {

// Without the window backend the dialogs are never used: the page asks for paths itself.
class DesktopWindow::Impl final : public FileDialogs {
 public:
  Result<std::string> OpenFile(const std::string&, const std::vector<FileFilter>&) override { return Unavailable(); }
  Result<std::string> SaveFile(const std::string&, const std::string&, const std::vector<FileFilter>&) override {
    return Unavailable();
  }

 private:
  static Result<std::string> Unavailable() { return Fail("이 빌드에는 창 표시 기능이 없습니다"); }
};

bool DesktopWindow::Available() { return false; }
DesktopWindow::DesktopWindow() : impl_(std::make_unique<Impl>()) {}
DesktopWindow::~DesktopWindow() = default;
Status DesktopWindow::Run(const WindowOptions&, const std::string&) {
  return Fail("이 빌드에는 창 표시 기능이 없습니다");
}
FileDialogs& DesktopWindow::dialogs() { return *impl_; }

}  // namespace chorwell

#endif
