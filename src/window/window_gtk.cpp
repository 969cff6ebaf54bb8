// The window module: a GTK 3 window holding a WebKitGTK view of the manager page, and the
// native file dialogs parented to it (the C interface of window_module.h).
#include "window/window_module.h"

#include <atomic>
#include <csignal>
#include <future>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// The open window; dialogs are parented to it and refused while there is none.
std::atomic<GtkWindow*> g_window{nullptr};

// Stays installed until the run removes it, so the removal always finds it.
gboolean QuitOnSignal(gpointer) {
  // Ends the main loop that chorwell_window_run waits in. That run then removes both signal
  // sources.
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

// Holds a filter's display name and the one glob pattern added to it.
struct Filter {
  std::string name;
  std::string pattern;
};

// One dialog, run on the GTK main thread.
struct DialogRequest {
  // The window read from g_window when the request was made.
  GtkWindow* parent;
  bool save;
  std::string title;
  std::string proposedName;
  std::vector<Filter> filters;
  // Set once by RunDialog: the chosen path, or empty on cancel or when no file name comes back.
  std::promise<std::string> answer;
};

// Runs on the GTK main thread. request lives on the stack of chorwell_window_ask, which blocks on
// answer until this sets it, so the pointer stays valid.
gboolean RunDialog(gpointer data) {
  auto* request = static_cast<DialogRequest*>(data);
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      request->title.c_str(), request->parent,
      request->save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, request->save ? "저장" : "열기",
      "취소");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  if (request->save) {
    // A save dialog asks before overwriting a file. The proposed name is preset only when one was
    // given.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request->proposedName.empty()) gtk_file_chooser_set_current_name(chooser, request->proposedName.c_str());
  }
  for (const auto& f : request->filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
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
  // The source is removed after one call, so each request shows one dialog.
  return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int chorwell_window_run(const ChorwellWindowOptions* options,
                                                                          ChorwellWindowText onError, void* context) {
  // With no display, the error text goes to onError and the call returns 1 without building a
  // window.
  if (!gtk_init_check(nullptr, nullptr)) {
    onError(context, "창을 열 수 없습니다: 디스플레이에 연결할 수 없습니다");
    return 1;
  }
  const std::string dataDir = options->dataDir;
  // Website data goes under dataDir and the cache under its cache subdirectory.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", (dataDir + "/cache").c_str(), nullptr);
  WebKitWebContext* webContext = webkit_web_context_new_with_website_data_manager(data);
  GtkWidget* view = webkit_web_view_new_with_context(webContext);
  // GdkRGBA takes components from 0 to 1, so byte values are divided by 255.
  const GdkRGBA background{0.0, 27.0 / 255.0, 51.0 / 255.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, options->title);
  gtk_window_set_default_size(window, options->width, options->height);
  GdkGeometry hints{};
  hints.min_width = options->minWidth;
  hints.min_height = options->minHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(widget), view);
  // Closing the window ends gtk_main, and so does SIGTERM or SIGINT through QuitOnSignal.
  g_signal_connect(widget, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const guint term = g_unix_signal_add(SIGTERM, QuitOnSignal, nullptr);
  const guint interrupt = g_unix_signal_add(SIGINT, QuitOnSignal, nullptr);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options->url);
  gtk_widget_show_all(widget);
  // Set only while the main loop runs, so chorwell_window_ask refuses dialogs before and after it.
  g_window = window;
  gtk_main();
  g_window = nullptr;

  g_source_remove(term);
  g_source_remove(interrupt);
  g_object_unref(webContext);
  g_object_unref(data);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int chorwell_window_ask(
    int save, const char* title, const char* proposedName, int filterCount, const char* const* filterNames,
    const char* const* filterPatterns, ChorwellWindowText onAnswer, void* context) {
  GtkWindow* parent = g_window;
  if (!parent) {
    // With no window, the text goes to onAnswer and the call returns -1. A return of 0 means
    // cancelled and onAnswer is not called. A return of 1 means onAnswer got the path.
    onAnswer(context, "파일 대화 상자를 열 수 없습니다: 창이 없습니다");
    return -1;
  }
  DialogRequest request{parent, save != 0, title, proposedName, {}, {}};
  // filterNames and filterPatterns are read in pairs, filterCount entries from each.
  for (int i = 0; i < filterCount; ++i) request.filters.push_back(Filter{filterNames[i], filterPatterns[i]});
  auto answer = request.answer.get_future();
  // g_main_context_invoke runs RunDialog at once when the calling thread can own the default
  // context. Otherwise it queues it to the main loop, and get blocks until the dialog answers.
  g_main_context_invoke(nullptr, RunDialog, &request);
  const std::string path = answer.get();
  if (path.empty()) return 0;
  onAnswer(context, path.c_str());
  return 1;
}
