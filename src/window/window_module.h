// The plain C interface of the window module (chorwell-window.so), which holds everything
// that needs GTK and WebKitGTK. The program loads the module only when it opens its
// window, so a program serving the board in browser mode never maps those libraries.
//
// Texts are UTF-8; answers come back through a callback, called at most once before the
// function returns. chorwell_window_run runs the GTK main loop on the calling thread until
// the window closes or SIGINT/SIGTERM arrives; chorwell_window_ask may be called from any
// thread while the window is open (the dialog runs on the GTK main thread).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ChorwellWindowText)(void* context, const char* text);

typedef struct ChorwellWindowOptions {
  const char* title;
  int width, height, minWidth, minHeight;
  const char* dataDir;  // the web view's own data
  const char* url;
} ChorwellWindowOptions;

// 0 when the window was shown and closed; otherwise non-zero with the reason given to onError.
typedef int (*ChorwellWindowRun)(const ChorwellWindowOptions* options, ChorwellWindowText onError, void* context);

// A native file dialog: 1 with the chosen path given to onAnswer; 0 when cancelled; -1 with
// the reason given to onAnswer when no window is open. filterNames and filterPatterns hold
// filterCount entries each.
typedef int (*ChorwellWindowAsk)(int save, const char* title, const char* proposedName, int filterCount,
                                 const char* const* filterNames, const char* const* filterPatterns,
                                 ChorwellWindowText onAnswer, void* context);

#define CHORWELL_WINDOW_RUN_SYMBOL "chorwell_window_run"
#define CHORWELL_WINDOW_ASK_SYMBOL "chorwell_window_ask"
#define CHORWELL_WINDOW_MODULE_NAME "chorwell-window.so"

#ifdef __cplusplus
}
#endif
